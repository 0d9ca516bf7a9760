#pragma once
// Utils::ByteArray: the value type in which binary data is passed around.
// Copies share one block of bytes; the first write through a copy whose block
// is shared gives that copy a private block first (copy on write). An array
// grows only when the caller allows it, and then to exactly the size needed.
// Every misuse is a fatal assertion.
//
// A null array has no block; an empty array has a block holding 0 bytes.
// The block's reference count is atomic, so copies may live and die on
// different threads; one ByteArray object is not locked and must not be
// written on one thread while another thread reads or copies it.

#include "Platform/PlatformTypes.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace Utils
{
    class ByteArray
    {
    public:
        // The shared block: m_capacity bytes, of which the first m_size are
        // in use. The bytes beyond m_size are unspecified (never cleared).
        class ByteArrayData
        {
        public:
            ByteArrayData(size_t capacity, size_t size);

            ByteArrayData(const ByteArrayData&) = delete;
            ByteArrayData& operator=(const ByteArrayData&) = delete;

            std::unique_ptr<Platform::byte[]> m_bytes;
            size_t m_capacity;
            size_t m_size;
        };

        // The shared pointer to the block; an empty pointer is the null array.
        class DataWrap
        {
        public:
            DataWrap() = default;
            explicit DataWrap(boost::shared_ptr<ByteArrayData> data);

            bool IsNull() const { return !m_data; }

            // The block for reading; may be shared. Not for a null array.
            const ByteArrayData& Peek() const { return *m_data; }

            // The block for writing: made private first when it is shared.
            ByteArrayData& Get();

            // Puts another block in place and returns the one it replaces,
            // so that the caller decides when the old bytes may go.
            boost::shared_ptr<ByteArrayData> Replace(boost::shared_ptr<ByteArrayData> data);

        private:
            boost::shared_ptr<ByteArrayData> m_data;
        };

        // The null array.
        ByteArray() = default;

        // An empty array with room for capacity bytes.
        explicit ByteArray(size_t capacity);

        // A copy of size bytes at p, in a block of capacity bytes (of size
        // bytes when capacity is 0).
        ByteArray(const void* p, size_t size, size_t capacity = 0);

        // size bytes of value, in a block of capacity bytes (of size when 0).
        ByteArray(size_t size, Platform::byte value, size_t capacity = 0);

        // The bytes of s, without a terminating NUL; s must not be empty.
        explicit ByteArray(const std::string& s);

        bool IsNull() const { return m_data.IsNull(); }
        bool IsEmpty() const { return Size() == 0; }
        size_t Size() const;
        size_t Capacity() const;
        void AssertIsNotNull() const;

        // The first byte, for reading; does not un-share the block.
        const Platform::byte* Data() const;

        // The first byte, for writing up to Capacity(); un-shares the block.
        Platform::byte* Data();

        const Platform::byte& operator[](size_t index) const;

        // Appends size bytes at p. Beyond the capacity the array moves to a
        // block of exactly the needed size when canGrow is set; otherwise it
        // is a fatal assertion. A null array first gets a block of size bytes.
        // p may point into this array's own bytes.
        void Append(const void* p, size_t size, bool canGrow);

        // Appends all bytes of ba (which may be this array itself).
        void Append(const ByteArray& ba, bool canGrow);

        // Sets the size within the capacity; bytes are neither moved nor cleared.
        void Resize(size_t size);

        // Sets the first size bytes to value and the size to size.
        void Fill(size_t size, Platform::byte value);

        // Returns the first size bytes (in a block of exactly that size) and
        // keeps the rest, moved to the start of a block of the old capacity.
        ByteArray CutFromBegin(size_t size);

        // Consecutive pieces of at most maxSize bytes, each in its own block;
        // an array of at most maxSize bytes (or a null one) gives one element
        // that shares this array's block.
        std::vector<ByteArray> SplitBySize(size_t maxSize) const;

        // Hex dump of the bytes from offset on, at most limit of them (0: all),
        // with " (...)" when cut; empty for a null or empty array.
        std::string ToString(size_t limit, size_t offset) const;

        // Equal when both hold no bytes, or the same bytes.
        bool operator==(const ByteArray& other) const;

    private:
        bool IsValidIndex(size_t index) const { return index < Size(); }

        DataWrap m_data;
    };
}
