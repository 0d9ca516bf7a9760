/*
 * Implements a byte buffer whose copies share a block until one of them writes. Reading methods go
 * through Peek and leave the block shared; writing methods go through DataWrap::Get, which swaps
 * in a private copy when there are other owners. Growing and cutting build a complete new block
 * first and then put it in place with Replace. Throughout, the size in use stays within the
 * block's capacity, which the room calculations rely on.
 */
#include "Utils/ByteArray.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/IntToString.h"

#include <boost/make_shared.hpp>

#include <cstring>
#include <limits>

namespace Utils
{
    namespace
    {
        boost::shared_ptr<ByteArray::ByteArrayData> MakeBlock(size_t capacity, size_t size)
        {
            return boost::make_shared<ByteArray::ByteArrayData>(capacity, size);
        }

        // A new block of the given capacity holding a copy of the bytes in use.
        boost::shared_ptr<ByteArray::ByteArrayData> CopyBlock(const ByteArray::ByteArrayData& src,
                                                              size_t capacity)
        {
            auto block = MakeBlock(capacity, src.m_size);
            if (src.m_size > 0)
            {
                std::memcpy(block->m_bytes.get(), src.m_bytes.get(), src.m_size);
            }
            return block;
        }

        // The block capacity of the constructors that take one: 0 stands for size.
        size_t BlockCapacity(size_t size, size_t capacity)
        {
            if (capacity == 0)
            {
                return size;
            }
            // For size 10, capacity 0 gives a block of 10, 16 leaves 6 bytes of room, and 4 is
            // fatal.
            ESS_ASSERT(capacity >= size);
            return capacity;
        }
    }

    // ------------------------------------------------------------------

    ByteArray::ByteArrayData::ByteArrayData(size_t capacity, size_t size)
        : m_bytes(std::make_unique_for_overwrite<Platform::byte[]>(capacity)),
          m_capacity(capacity),
          m_size(size)
    {
        ESS_ASSERT(size <= capacity);
    }

    // ------------------------------------------------------------------

    ByteArray::DataWrap::DataWrap(boost::shared_ptr<ByteArrayData> data)
        : m_data(std::move(data))
    {
    }

    ByteArray::ByteArrayData& ByteArray::DataWrap::Get()
    {
        ESS_ASSERT(m_data.get() != NULL);

        // The count is read with acquire order, so the writes below cannot
        // overtake reads made through a copy that was released just before.
        if (m_data.use_count() != 1)
        {
            // The copy keeps the full capacity, so un-sharing does not shrink the room for later
            // appends. Pointers taken from Data() before this still point into the old block,
            // which the other owners hold.
            m_data = CopyBlock(*m_data, m_data->m_capacity);
        }
        return *m_data;
    }

    boost::shared_ptr<ByteArray::ByteArrayData> ByteArray::DataWrap::Replace(
        boost::shared_ptr<ByteArrayData> data)
    {
        m_data.swap(data);
        return data;
    }

    // ------------------------------------------------------------------

    ByteArray::ByteArray(size_t capacity)
        : m_data(MakeBlock(capacity, 0))
    {
    }

    ByteArray::ByteArray(const void* p, size_t size, size_t capacity)
        : ByteArray(BlockCapacity(size, capacity))
    {
        Append(p, size, false);
    }

    ByteArray::ByteArray(size_t size, Platform::byte value, size_t capacity)
        : ByteArray(BlockCapacity(size, capacity))
    {
        Fill(size, value);
    }

    ByteArray::ByteArray(const std::string& s)
        : ByteArray(s.size())
    {
        ESS_ASSERT(!s.empty());
        Append(s.data(), s.size(), false);
    }

    size_t ByteArray::Size() const
    {
        // A null array answers 0 here because Peek would dereference its empty pointer.
        return IsNull() ? 0 : m_data.Peek().m_size;
    }

    size_t ByteArray::Capacity() const
    {
        return IsNull() ? 0 : m_data.Peek().m_capacity;
    }

    void ByteArray::AssertIsNotNull() const
    {
        ESS_ASSERT(!IsNull());
    }

    const Platform::byte* ByteArray::Data() const
    {
        AssertIsNotNull();
        return m_data.Peek().m_bytes.get();
    }

    // The object's constness picks the overload, not the use made of the result: a mere read
    // through a non-const array still copies a shared block.
    Platform::byte* ByteArray::Data()
    {
        AssertIsNotNull();
        return m_data.Get().m_bytes.get();
    }

    const Platform::byte& ByteArray::operator[](size_t index) const
    {
        AssertIsNotNull();
        ESS_ASSERT(IsValidIndex( index ));
        return m_data.Peek().m_bytes[index];
    }

    void ByteArray::Append(const void* p, size_t size, bool canGrow)
    {
        ESS_ASSERT(p != NULL);

        if (IsNull())
        {
            // The new block has exactly the size asked for, so a first append to a null array fits
            // even when canGrow is false.
            m_data.Replace(MakeBlock(size, 0));
        }

        // Holds the block that growth replaces until the copy below is done:
        // p may point into it (an array appended to itself).
        boost::shared_ptr<ByteArrayData> replaced;

        ByteArrayData* ba = &m_data.Get();
        const size_t room = ba->m_capacity - ba->m_size;
        // The last condition keeps the sum in the next step from wrapping; a size that fails it
        // skips growth and ends in the halt below.
        if (size > room && canGrow && size <= std::numeric_limits<size_t>::max() - ba->m_size)
        {
            // With 6 of 8 bytes used, appending 5 makes a block of 11 with no spare room, so the
            // next non-empty append must grow again. The pointer is fetched anew because the old
            // one refers to the replaced block.
            replaced = m_data.Replace(CopyBlock(*ba, ba->m_size + size));
            ba = &m_data.Get();
        }

        // Compared without the sum, which a huge size would wrap past the check.
        if (size > ba->m_capacity - ba->m_size)
        {
            ESS_HALT(ESS::ToWide("( ba.m_size + size ) <= ba.m_capacity"));
        }

        if (size > 0)
        {
            // Moved, not copied: p may point into the room being written.
            std::memmove(ba->m_bytes.get() + ba->m_size, p, size);
        }
        ba->m_size += size;
    }

    void ByteArray::Append(const ByteArray& ba, bool canGrow)
    {
        ESS_ASSERT(!ba.IsNull());
        // Since ba is const, this reads without un-sharing its block. The size is taken before any
        // growth, so 4 bytes appended to themselves give 8.
        Append(ba.Data(), ba.Size(), canGrow);
    }

    void ByteArray::Resize(size_t size)
    {
        AssertIsNotNull();
        ByteArrayData& ba = m_data.Get();
        ESS_ASSERT(size <= ba.m_capacity);
        // Raising the size exposes whatever the block holds there, so those bytes should be
        // written through Data() first.
        ba.m_size = size;
    }

    void ByteArray::Fill(size_t size, Platform::byte value)
    {
        AssertIsNotNull();
        ByteArrayData& ba = m_data.Get();
        ESS_ASSERT(size <= ba.m_capacity);
        if (size > 0)
        {
            std::memset(ba.m_bytes.get(), value, size);
        }
        ba.m_size = size;
    }

    ByteArray ByteArray::CutFromBegin(size_t size)
    {
        AssertIsNotNull();
        ESS_ASSERT(size <= m_data.Get().m_size);

        const ByteArrayData& old = m_data.Peek();
        ByteArray head(old.m_bytes.get(), size, 0);

        const size_t rest = old.m_size - size;
        auto tail = MakeBlock(old.m_capacity, rest);
        if (rest > 0)
        {
            std::memcpy(tail->m_bytes.get(), old.m_bytes.get() + size, rest);
        }
        // This must come last: it drops this array's hold on the block that old refers to. Cutting
        // 4 from 10 bytes with capacity 16 returns 4 and leaves 6, still with capacity 16. If an
        // allocation above throws, the array keeps its contents.
        m_data.Replace(std::move(tail));
        return head;
    }

    std::vector<ByteArray> ByteArray::SplitBySize(size_t maxSize) const
    {
        const size_t total = Size();
        if (IsNull() || total <= maxSize)
        {
            return {*this};
        }

        // Pieces of 0 bytes cannot cover a non-empty array.
        ESS_ASSERT(maxSize > 0);

        std::vector<ByteArray> pieces;
        // Enough for a shorter last piece: 10 bytes by 4 reserve 3 and give 4, 4 and 2; 8 bytes by
        // 4 reserve 3 and use 2.
        pieces.reserve(total / maxSize + 1);
        const Platform::byte* bytes = Data();
        for (size_t offset = 0; offset < total;)
        {
            const size_t length = std::min(maxSize, total - offset);
            pieces.emplace_back(bytes + offset, length, 0);
            offset += length;
        }
        return pieces;
    }

    std::string ByteArray::ToString(size_t limit, size_t offset) const
    {
        // Returning here keeps a null array from the fatal check in Data(); the offset is then not
        // checked at all.
        if (IsEmpty())
        {
            return std::string();
        }
        ESS_ASSERT(offset <= Size());
        return DumpToHexString(Data() + offset, Size() - offset, limit);
    }

    bool ByteArray::operator==(const ByteArray& other) const
    {
        const size_t size = Size();
        if (size != other.Size())
        {
            return false;
        }
        // The size test comes first because Data() is fatal on a null array; a null and an empty
        // array thus compare equal. Capacity plays no part.
        return size == 0 || std::memcmp(Data(), other.Data(), size) == 0;
    }
}
