/*
 * Walks a zip archive one entry at a time, keeping its own index in step with minizip's position
 * in the directory. Both ZipArchive constructors end in Open, which checks the announced entry
 * count, makes that many empty slots and goes to the first entry. First and Next take the focus
 * from the old entry, move the handle and call FocusEnter, which builds the item on the first
 * visit to its position. Data is read through the focused item, whose state follows the stream it
 * opens on the shared handle.
 */
#include "Utils/ZipArchive.h"

#include "Utils/StringUtils.h"
#include "Utils/ZipMemoryStream.h"

#include <minizip/unzip.h>

#include <sys/stat.h>

#include <cstring>

// The failures of the archive differ only in their location: each is raised
// at a fixed line so that its report reads the same in every build.
#define ZIP_RAISE_AT(Type, line) \
    ((void)::ESS::DoException<ZipArchive::Type>(L"" #Type, ::ESS::CppLocation(__FILE__, BOOST_CURRENT_FUNCTION, (line))))

#define ZIP_ASSERT_AT(expr, line) ESS_ASSERT_AT(expr, BOOST_CURRENT_FUNCTION, line)

namespace
{
    // The smallest central-directory record: an archive cannot hold more
    // entries than its size divided by this.
    constexpr std::uint64_t c_minDirectoryRecord = 46;

    // The name buffer of an entry; a name that does not fit is refused.
    constexpr uLong c_nameBufferSize = 1024;

    // An entry written on a Unix system keeps its file mode in the high half
    // of the external attributes.
    bool IsSymLink(const unz_file_info& info)
    {
        // The high byte of the version field names the system that made the entry: 0x031E >> 8 is
        // 3. For such an entry, attributes of 0xA1FF0000 give the mode 0xA1FF, whose type bits
        // 0xA000 mean a symbolic link.
        constexpr uLong c_madeOnUnix = 3;
        return (info.version >> 8) == c_madeOnUnix && ((info.external_fa >> 16) & S_IFMT) == S_IFLNK;
    }

    // A file that cannot be examined counts as 0 bytes. Open then refuses it, because no entry
    // count above zero fits into that size.
    std::uint64_t FileBytes(const std::string& path)
    {
        struct stat st{};
        return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    }
}

namespace Utils
{
    bool ZipItemBase::Read(std::vector<Platform::byte>& buffer, int maxBytes)
    {
        // A request for 0 bytes would make FileRead get 0 back and take it for the end of the
        // data. With maxBytes 4, a 10-byte entry comes as 4, 4 and 2 bytes with false, then as an
        // empty buffer with true.
        ESS_ASSERT_AT(maxBytes > 0, BOOST_CURRENT_FUNCTION, 60);
        buffer.resize(static_cast<std::size_t>(maxBytes));
        int read = 0;
        const bool end = FileRead(buffer.data(), static_cast<int>(buffer.size()), read);
        buffer.resize(static_cast<std::size_t>(read));
        return end;
    }

    // ---------------------------------------------------------------------

    ZipArchive::ZipHandle::ZipHandle(const std::wstring& path)
    {
        const std::string name = UnicodeToLocaleString(path);
        m_handle = unzOpen64(name.c_str());
        if (m_handle == nullptr)
        {
            ZIP_RAISE_AT(ZipExceptionFileOpen, 130);
        }
        m_archiveBytes = FileBytes(name);
    }

    ZipArchive::ZipHandle::ZipHandle(const Platform::byte* data, std::size_t size)
        : m_archiveBytes(size), m_memory(std::make_unique<ZipMemoryStream>(data, size))
    {
        // The stream object is passed where minizip expects a path, and reaches the stream's own
        // open function that way. The table may be a local because minizip copies it.
        zlib_filefunc64_def funcs = m_memory->FileFuncs();
        m_handle = unzOpen2_64(m_memory.get(), &funcs);
        if (m_handle == nullptr)
        {
            ZIP_RAISE_AT(ZipExceptionFileOpen, 130);
        }
    }

    // This body runs before m_memory is destroyed, so the in-memory stream still exists while
    // minizip closes the archive.
    ZipArchive::ZipHandle::~ZipHandle()
    {
        // minizip fails this only for a null handle, which a built handle
        // never holds.
        const int res = unzClose(m_handle);
        ZIP_ASSERT_AT(res == UNZ_OK, 135);
    }

    // ---------------------------------------------------------------------

    ZipArchive::ZipItem::ZipItem(const std::string& name, std::int64_t size, std::int64_t compressedSize,
                                 bool symLink, ZipArchive* archive)
        : ZipItemBase(name, size, compressedSize, symLink), m_archive(archive), m_state(stFocused)
    {
    }

    // Used when a position is visited again. A new item starts as stFocused and does not pass
    // through here on its first visit.
    void ZipArchive::ZipItem::FocusEnter()
    {
        ZIP_ASSERT_AT(m_state == stUnfocused, 108);
        m_state = stFocused;
    }

    // Leaving an entry in mid-read closes its stream, which can raise. The state is then
    // stFileReadDone, not stUnfocused, so the item still counts as focused and leaving it can be
    // tried again.
    void ZipArchive::ZipItem::FocusLeave()
    {
        ZIP_ASSERT_AT(m_state != stUnfocused, 115);
        if (m_state == stFileRead)
        {
            CloseFile();
        }
        m_state = stUnfocused;
    }

    // Nothing is opened here. Going back to stFocused makes the next FileRead open the stream
    // anew, at the first byte.
    void ZipArchive::ZipItem::FileBeginRead()
    {
        ZIP_ASSERT_AT(m_state != stUnfocused, 55);
        if (m_state == stFileRead)
        {
            CloseFile();
        }
        m_state = stFocused;
    }

    // The first call after focusing or FileBeginRead opens the stream, and later calls continue
    // it. Once the end was reported, another call needs FileBeginRead first. The buffer must have
    // room for size bytes.
    bool ZipArchive::ZipItem::FileRead(void* buffer, int size, int& read)
    {
        ZIP_ASSERT_AT(m_state != stUnfocused, 64);
        ZIP_ASSERT_AT(m_state != stFileReadDone, 65);

        if (m_state == stFocused)
        {
            if (unzOpenCurrentFile(m_archive->Handle()) != UNZ_OK)
            {
                ZIP_RAISE_AT(ZipExceptionGeneral, 70);
            }
            m_state = stFileRead;
        }
        ZIP_ASSERT_AT(m_state == stFileRead, 76);

        const int n = unzReadCurrentFile(m_archive->Handle(), buffer, static_cast<unsigned>(size));
        if (n < 0)
        {
            CloseFile();
            ZIP_RAISE_AT(ZipExceptionGeneral, 82);
        }
        read = n;
        if (n == 0)
        {
            // minizip compares the checksum on closing, and only when all the data was read. A
            // caller that wants damage reported must therefore read on until this returns true;
            // stopping early skips the comparison.
            CloseFile();
            return true;
        }
        return false;
    }

    void ZipArchive::ZipItem::CloseFile()
    {
        // The state changes before the close, so that a close that raises does not leave
        // stFileRead behind and cause a second close of the same stream.
        m_state = stFileReadDone;
        const int res = unzCloseCurrentFile(m_archive->Handle());
        if (res == UNZ_OK)
        {
            return;
        }
        if (res == UNZ_CRCERROR)
        {
            ZIP_RAISE_AT(ZipExceptionBadCRC, 49);
        }
        ZIP_RAISE_AT(ZipExceptionGeneral, 50);
    }

    // ---------------------------------------------------------------------

    ZipArchive::ZipArchive(const std::wstring& path)
        : m_handle(path), m_current(-1), m_count(0), m_items(true, true)
    {
        Open();
    }

    ZipArchive::ZipArchive(const Platform::byte* data, std::size_t size)
        : m_handle(data, size), m_current(-1), m_count(0), m_items(true, true)
    {
        Open();
    }

    // A step that raises leaves the members to release what was built: the
    // items go before the handle closes.
    void ZipArchive::Open()
    {
        unz_global_info info{};
        if (unzGetGlobalInfo(Handle(), &info) != UNZ_OK)
        {
            ZIP_RAISE_AT(ZipExceptionGeneral, 151);
        }
        m_current = -1;
        // The count comes from the archive: no slot is made for entries that
        // the archive's bytes cannot hold.
        const std::uint64_t announced = info.number_entry;
        // A file of 4600 bytes can announce at most 4600 / 46 = 100 entries. The fixed limit also
        // keeps the count within int for the cast below.
        if (announced == 0 || announced > c_maxEntries ||
            announced > m_handle.ArchiveBytes() / c_minDirectoryRecord)
        {
            ZIP_RAISE_AT(ZipExceptionGeneral, 156);
        }
        m_count = static_cast<int>(announced);
        // The slots start empty and the number stays fixed, so PosIsOK has its range before any
        // item exists.
        m_items.AddEmptyItems(static_cast<std::size_t>(m_count));
        First();
    }

    ZipArchive::~ZipArchive()
    {
        m_items.Resize(0);
    }

    // The old entry is left before the handle moves, which closes a stream still open on it. If
    // the first entry cannot be reached, the position becomes -1 and Eof holds.
    void ZipArchive::First()
    {
        if (PosIsOK(m_current))
        {
            Item(m_current).FocusLeave();
        }
        if (unzGoToFirstFile(Handle()) != UNZ_OK)
        {
            m_current = -1;
            ZIP_RAISE_AT(ZipExceptionGeneral, 179);
        }
        FocusEnter(0);
    }

    bool ZipArchive::Next()
    {
        if (PosIsOK(m_current))
        {
            Item(m_current).FocusLeave();
        }
        // The result is kept until the index has advanced, since reaching the end is an expected
        // failure of this call. With 3 entries, Next from position 2 gives index 3 and must find
        // that minizip has no further entry.
        const int res = unzGoToNextFile(Handle());
        FocusEnter(m_current + 1);

        if (PosIsOK(m_current))
        {
            if (res != UNZ_OK)
            {
                ZIP_RAISE_AT(ZipExceptionGeneral, 201);
            }
            return true;
        }
        // minizip found an entry beyond the announced count, so the directory and the slots
        // disagree.
        if (res == UNZ_OK)
        {
            ZIP_RAISE_AT(ZipExceptionGeneral, 197);
        }
        return false;
    }

    bool ZipArchive::Eof() const
    {
        return !PosIsOK(m_current);
    }

    // True says only that a slot exists, not that it holds an item: positions not yet visited are
    // in range too.
    bool ZipArchive::PosIsOK(int pos) const
    {
        return pos >= 0 && static_cast<std::size_t>(pos) < m_items.Size();
    }

    ZipItemBase& ZipArchive::Current()
    {
        if (!PosIsOK(m_current))
        {
            ZIP_RAISE_AT(ZipExceptionGeneral, 216);
        }
        return Item(m_current);
    }

    // The position must be in range and already visited, since items are built by FocusEnter and
    // not here.
    ZipArchive::ZipItem& ZipArchive::Item(int indx)
    {
        ZIP_ASSERT_AT(m_items[indx] != 0, 270);
        return *m_items[indx];
    }

    // Starts again from the first entry, so a read in progress is closed even when the wanted
    // entry is the current one. With duplicate names the earliest wins.
    bool ZipArchive::SetCurrent(const std::string& name)
    {
        First();
        const std::string wanted = StringUpCase(name);
        while (PosIsOK(m_current))
        {
            if (StringUpCase(Current().Name()) == wanted)
            {
                return true;
            }
            Next();
        }
        return false;
    }

    // The handle must already stand at pos, because a new item is filled from whatever entry
    // minizip has current. A position out of range is stored without touching an item, which is
    // how Next moves past the end.
    void ZipArchive::FocusEnter(int pos)
    {
        if (PosIsOK(pos))
        {
            if (m_items[static_cast<std::size_t>(pos)] != nullptr)
            {
                Item(pos).FocusEnter();
            }
            else
            {
                unz_file_info info{};
                char name[c_nameBufferSize];
                const int res = unzGetCurrentFileInfo(Handle(), &info, name, c_nameBufferSize,
                                                      nullptr, 0, nullptr, 0);
                // A failed entry leaves no position behind: the walk starts
                // again from First(), and no unfocused or missing item is
                // ever left current.
                if (res != UNZ_OK)
                {
                    m_current = -1;
                    ZIP_RAISE_AT(ZipExceptionGeneral, 242);
                }
                // minizip adds the terminating NUL only when the name is shorter than the buffer:
                // 1023 bytes fit, 1024 do not.
                if (info.size_filename >= c_nameBufferSize)
                {
                    m_current = -1;
                    ZIP_RAISE_AT(ZipExceptionGeneral, 243);
                }
                // A name with a NUL inside is cut at that NUL.
                const std::string entryName(name, strnlen(name, info.size_filename));
                m_items.Set(static_cast<std::size_t>(pos),
                            new ZipItem(entryName, static_cast<std::int64_t>(info.uncompressed_size),
                                        static_cast<std::int64_t>(info.compressed_size), IsSymLink(info), this));
            }
        }
        m_current = pos;
    }

    // Changes only the item's state; m_current and the handle stay where they are.
    void ZipArchive::FocusLeave(int pos)
    {
        if (PosIsOK(pos))
        {
            Item(pos).FocusLeave();
        }
    }
}
