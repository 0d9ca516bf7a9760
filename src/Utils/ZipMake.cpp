/*
 * Writes a new zip archive from a list of files, deflating each into its own entry. ZipMake logs
 * the request, opens the archive and passes each file to AddFile, which picks the entry name and
 * copies the data through one shared buffer. An entry has to be closed before its archive:
 * explicit Close calls do this on success and report failures, while the destructors do it in the
 * same order when an exception leaves. The first failure ends the whole run.
 */
#include "Utils/ZipMake.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/ByteArray.h"
#include "Utils/DebugLogFile.h"
#include "Utils/StringUtils.h"

#include <boost/filesystem/operations.hpp>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <minizip/zip.h>

#include <QFile>

#include <cstdint>

#define ZIP_LOCATION(line) ::ESS::CppLocation(__FILE__, BOOST_CURRENT_FUNCTION, (line))

namespace
{
    // The type is local to this file, so callers can catch it only through its base,
    // ESS::Exception.
    class ZipException : public ESS::Exception { public: using ESS::Exception::Exception; };

    // Does not return, so the checks that call it need no error path of their own after it.
    [[noreturn]] void RaiseZip(const std::string& message, const ESS::CppLocation& location)
    {
        ESS::DoExceptionPayload<ZipException>(location, ESS::ToWide(message), boost::any());
    }

    constexpr std::size_t c_copyBufferBytes = 16384;

    // Entries are written without ZIP64: a file must fit its 32-bit sizes.
    constexpr qint64 c_maxEntryBytes = 0xFFFFFFFFLL;

    // The wide form of a path. Paths hold their names as UTF-8 bytes; the
    // path library's own conversion would follow the process locale.
    std::wstring WidePath(const boost::filesystem::path& path)
    {
        return Utils::Utf8ToWstring(path.string());
    }

    class ZipHandle
    {
    public:
        explicit ZipHandle(const boost::filesystem::path& archiveName)
            : m_name(archiveName.string())
        {
            ESS_ASSERT_AT(!archiveName.empty(), BOOST_CURRENT_FUNCTION, 37);
            // The 0 asks minizip to create the archive rather than append to one. If this fails,
            // the constructor raises and the destructor does not run, so no null handle is closed.
            m_h = zipOpen64(m_name.c_str(), 0);
            if (m_h == nullptr)
            {
                RaiseZip("Can't open zip " + m_name, ZIP_LOCATION(42));
            }
        }

        // Closes the archive on the normal way out; a failure raises.
        void Close()
        {
            ESS_ASSERT_AT(m_h, BOOST_CURRENT_FUNCTION, 47);
            const int err = zipClose(m_h, nullptr);
            // Cleared before the result is checked: zipClose releases the handle even when it
            // fails, and the destructor must not close it again.
            m_h = nullptr;
            if (err != ZIP_OK)
            {
                RaiseZip("Can't close zip " + m_name, ZIP_LOCATION(50));
            }
        }

        // While an exception leaves, the archive is closed as well as it can be.
        ~ZipHandle()
        {
            if (m_h != nullptr)
            {
                zipClose(m_h, nullptr);
            }
        }

        ZipHandle(const ZipHandle&) = delete;
        ZipHandle& operator=(const ZipHandle&) = delete;

        zipFile Get() const { return m_h; }

    private:
        std::string m_name;
        zipFile m_h;
    };

    // The entry the archive has open.
    class ZipFile
    {
    public:
        // Only one entry can be open in an archive at a time, so the previous one must be closed
        // before this is built. The ZipHandle must outlive the entry.
        ZipFile(ZipHandle& zip, const std::wstring& name)
            : m_zip(zip), m_open(false)
        {
            const std::string utf8 = Utils::WstringToUtf8(name);
            // The zeroed info means that the entry carries neither the time nor the mode of the
            // source file.
            const zip_fileinfo info{};
            // The negative window size selects raw deflate data, the form zip entries use, without
            // a zlib header. The zero after the strategy and the two null and zero arguments that
            // follow leave the entry unencrypted.
            const int res = zipOpenNewFileInZip3_64(zip.Get(), utf8.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                                    Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8,
                                                    Z_DEFAULT_STRATEGY, nullptr, 0, 0);
            if (res != ZIP_OK)
            {
                RaiseZip("Can't add file to zip " + utf8, ZIP_LOCATION(83));
            }
            m_open = true;
        }

        void Write(const Utils::ByteArray& data)
        {
            if (zipWriteInFileInZip(m_zip.Get(), data.Data(), static_cast<unsigned>(data.Size())) < 0)
            {
                RaiseZip("Can't write data", ZIP_LOCATION(97));
            }
        }

        // Closes the entry on the normal way out; a failure raises.
        void Close()
        {
            // Cleared first, so that the destructor does not close the entry a second time when
            // this close raises.
            m_open = false;
            if (zipCloseFileInZip(m_zip.Get()) != ZIP_OK)
            {
                RaiseZip("Can't close file in zip", ZIP_LOCATION(89));
            }
        }

        // While an exception leaves, the entry keeps the data written so far.
        ~ZipFile()
        {
            if (m_open)
            {
                zipCloseFileInZip(m_zip.Get());
            }
        }

        ZipFile(const ZipFile&) = delete;
        ZipFile& operator=(const ZipFile&) = delete;

    private:
        ZipHandle& m_zip;
        bool m_open;
    };

    // A mapped name wins, but an empty one counts as no mapping. For /data/a/b.txt the root /data
    // gives a/b.txt, and without a root the name is b.txt. The relative form consults the file
    // system and resolves symbolic links.
    std::wstring EntryName(const boost::filesystem::path& file, const boost::filesystem::path& rootPath,
                           const Utils::ZipNameMap& namesMap)
    {
        const auto mapped = namesMap.find(file);
        if (mapped != namesMap.end() && !mapped->second.empty())
        {
            return mapped->second;
        }
        if (!rootPath.empty())
        {
            return WidePath(boost::filesystem::relative(file, rootPath));
        }
        return WidePath(file.filename());
    }

    std::wstring LogText(const boost::filesystem::path& archiveName, const std::vector<boost::filesystem::path>& files,
                         const boost::filesystem::path& rootPath, const Utils::ZipNameMap& namesMap)
    {
        std::wstring text = fmt::format(L"ZipMake to {}\n", WidePath(archiveName));
        text += fmt::format(L"rootPath: {}\n", WidePath(rootPath));
        for (const auto& file : files)
        {
            text += fmt::format(L"File to add: {}\n", WidePath(file));
        }
        text += L"namesMap:\n";
        for (const auto& [path, name] : namesMap)
        {
            text += fmt::format(L"Path {} mapped to {}\n", WidePath(path), name);
        }
        return text;
    }

    // The buffer's contents and size are overwritten by each file; it is passed in only to be
    // reused.
    void AddFile(ZipHandle& zip, const boost::filesystem::path& path, const boost::filesystem::path& rootPath,
                 const Utils::ZipNameMap& namesMap, Utils::ByteArray& buffer)
    {
        QFile file(QString::fromStdWString(WidePath(path)));
        if (!file.open(QIODevice::ReadOnly))
        {
            RaiseZip("Can't read file " + path.string(), ZIP_LOCATION(152));
        }
        // Opening and size are checked before the entry is created, so a refused file leaves no
        // entry behind. A size of 4294967295 bytes still passes, one byte more does not.
        if (file.size() > c_maxEntryBytes)
        {
            RaiseZip("File too large for zip " + path.string(), ZIP_LOCATION(153));
        }
        const std::wstring entryName = EntryName(path, rootPath, namesMap);
        Utils::DebugLogFile::Write(fmt::format(L"Adding to zip {} as {}\n", WidePath(path), entryName), false);

        ZipFile entry(zip, entryName);
        qint64 total = 0;
        // An empty file skips the loop and still gets an entry, with no data.
        while (!file.atEnd())
        {
            // The read asks for the capacity, not the size, because the size still holds the
            // length of the last chunk. With a capacity of 16384, a 20000-byte file leaves it at
            // 3616, and the next file must not be limited to that.
            const qint64 res = file.read(reinterpret_cast<char*>(buffer.Data()),
                                         static_cast<qint64>(buffer.Capacity()));
            // Nothing more came although the end was not reported. The loop stops here instead of
            // spinning, and the size comparison below decides whether the copy is complete.
            if (res == 0)
            {
                break;
            }
            if (res < 0)
            {
                RaiseZip("Can't read file " + path.string(), ZIP_LOCATION(179));
            }
            buffer.Resize(static_cast<std::size_t>(res));
            entry.Write(buffer);
            total += res;
        }
        // Catches a file that became shorter while it was read. The raise leaves through the
        // destructors, which still close the entry and the archive.
        if (total != file.size())
        {
            RaiseZip("Bad file size!", ZIP_LOCATION(188));
        }
        entry.Close();
    }
}

namespace Utils
{
    // An empty list still produces an archive, one without entries, which ZipArchive refuses to
    // open. After an exception a partly filled archive can remain at archiveName, since nothing
    // here removes it.
    void ZipMake(const boost::filesystem::path& archiveName, const std::vector<boost::filesystem::path>& files,
                 const boost::filesystem::path& rootPath, const ZipNameMap& namesMap)
    {
        // Logged before the archive is opened, so the request is on record even when opening it
        // fails.
        DebugLogFile::Write(LogText(archiveName, files, rootPath, namesMap), false);

        ZipHandle zip(archiveName);
        ByteArray buffer(c_copyBufferBytes);
        for (const auto& file : files)
        {
            AddFile(zip, file, rootPath, namesMap, buffer);
        }
        // The explicit close is what reports a failure to finish the archive; the destructor would
        // ignore it.
        zip.Close();
    }
}
