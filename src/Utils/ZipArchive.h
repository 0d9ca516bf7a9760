#pragma once
// Utils::ZipArchive: an open zip archive walked entry by entry over the
// minizip reader. The archive keeps one current position; only the entry there
// can be read. An entry's object (Utils::ZipItemBase) is made on the first
// visit of its position and lives until the archive is destroyed, so the
// references that Current() and Item() hand out stay valid that long.
//
// The archive owns its items and its minizip handle. It belongs to the thread
// that uses it; nothing here takes a lock.
//
// Archives come from outside: the entry count the archive announces is checked
// against its size before any slot is made for it, and an entry name that does
// not fit the name buffer is refused rather than read unterminated.

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTypes.h"
#include "Utils/ManagedList.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Utils
{
    class ZipMemoryStream;

    // One entry of an archive as its users see it: name and sizes, and reading
    // of its data in chunks.
    class ZipItemBase
    {
    public:
        ZipItemBase(const std::string& name, std::int64_t size, std::int64_t compressedSize, bool symLink)
            : m_name(name), m_size(size), m_compressedSize(compressedSize), m_symLink(symLink)
        {
        }

        ZipItemBase(const ZipItemBase&) = delete;
        ZipItemBase& operator=(const ZipItemBase&) = delete;

        // The name as stored in the archive (bytes, not decoded).
        const std::string& Name() const { return m_name; }
        std::int64_t Size() const { return m_size; }
        std::int64_t CompressedSize() const { return m_compressedSize; }
        // The entry was stored as a symbolic link (Unix file mode).
        bool IsSymLink() const { return m_symLink; }

        // Starts the entry's data again at its first byte.
        virtual void FileBeginRead() = 0;

        // Reads at most size bytes into buffer; read gets the count. Returns
        // true once the end is reached: on the call after the last bytes, with
        // read 0.
        virtual bool FileRead(void* buffer, int size, int& read) = 0;

        virtual ~ZipItemBase() = default;

        // FileRead into buffer, resized to maxBytes first and to the count read
        // after; returns the end flag.
        bool Read(std::vector<Platform::byte>& buffer, int maxBytes);

    private:
        std::string m_name;
        std::int64_t m_size;
        std::int64_t m_compressedSize;
        bool m_symLink;
    };

    class ZipArchive
    {
    public:
        class ZipException : public ESS::Exception { public: using ESS::Exception::Exception; };
        class ZipExceptionFileOpen : public ZipException { public: using ZipException::ZipException; };
        class ZipExceptionGeneral : public ZipException { public: using ZipException::ZipException; };
        class ZipExceptionBadCRC : public ZipException { public: using ZipException::ZipException; };

        // The minizip reader handle of one open archive; never null once built.
        class ZipHandle
        {
        public:
            // Opens the archive file (name in the locale's encoding).
            explicit ZipHandle(const std::wstring& path);

            // Reads an archive held in memory; the bytes must outlive the handle.
            ZipHandle(const Platform::byte* data, std::size_t size);

            ~ZipHandle();

            ZipHandle(const ZipHandle&) = delete;
            ZipHandle& operator=(const ZipHandle&) = delete;

            // The minizip unzFile.
            void* Get() const { return m_handle; }

            // The archive's size in bytes, the bound of what it can announce.
            std::uint64_t ArchiveBytes() const { return m_archiveBytes; }

        private:
            void* m_handle;
            std::uint64_t m_archiveBytes;
            std::unique_ptr<ZipMemoryStream> m_memory;  // the in-memory reader's state, when there is one
        };

        class ZipItem : public ZipItemBase
        {
        public:
            enum State
            {
                stFocused = 0,       // at the current position, no data stream open
                stFileRead = 1,      // the data stream is open and being read
                stFileReadDone = 2,  // the stream was closed; FileBeginRead reads again
                stUnfocused = 3,     // the position moved on: name and sizes only
            };

            ZipItem(const std::string& name, std::int64_t size, std::int64_t compressedSize, bool symLink,
                    ZipArchive* archive);

            void FocusEnter();
            void FocusLeave();
            void FileBeginRead() override;
            bool FileRead(void* buffer, int size, int& read) override;
            void CloseFile();

            State GetState() const { return m_state; }

        private:
            ZipArchive* m_archive;
            State m_state;
        };

        // Opens the archive and moves to its first entry. An archive that
        // cannot be opened, announces no entries or more than it can hold, or
        // whose first entry cannot be reached raises a ZipException.
        explicit ZipArchive(const std::wstring& path);

        // The same over an archive held in memory; the bytes must outlive the
        // archive.
        ZipArchive(const Platform::byte* data, std::size_t size);

        ~ZipArchive();

        ZipArchive(const ZipArchive&) = delete;
        ZipArchive& operator=(const ZipArchive&) = delete;

        void First();
        bool Next();
        bool Eof() const;
        bool PosIsOK(int pos) const;
        ZipItemBase& Current();
        ZipItem& Item(int idx);

        // Moves to the first entry whose name equals name, ASCII case ignored;
        // false (and past the end) when none does.
        bool SetCurrent(const std::string& name);

        void FocusEnter(int pos);
        void FocusLeave(int pos);

        // The most entries an archive may announce, whatever its size.
        static constexpr std::uint64_t c_maxEntries = 1000000;

    private:
        void Open();
        void* Handle() const { return m_handle.Get(); }

        ZipHandle m_handle;
        int m_current;
        int m_count;
        ManagedList<ZipItem> m_items;
    };
}
