#include "Utils/FileSystem.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/ExeName.h"
#include "Utils/FuncRAII.h"
#include "Utils/StringUtils.h"

#include <boost/date_time/c_local_time_adjustor.hpp>
#include <boost/date_time/posix_time/conversion.hpp>
#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/operations.hpp>

#include <fmt/xchar.h>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace fs = boost::filesystem;

namespace
{
    const int c_toolWaitMs = 5000;

    // Paths are kept in the file system's bytes; messages decode them with
    // the locale's codec, which never throws on bytes it cannot decode.
    std::wstring PathText(const fs::path& path)
    {
        return Utils::LocaleStringToUnicode(path.string());
    }

    std::wstring SysMessage(const boost::system::error_code& ec)
    {
        return Utils::LocaleStringToUnicode(ec.message());
    }

    // The text for a failed system call: its code and the system's message.
    std::wstring CodeText(const boost::system::error_code& ec)
    {
        return fmt::format(L"code: {}: {}", ec.value(), SysMessage(ec));
    }

    void SetError(std::wstring* error, const std::wstring& text)
    {
        if (error != nullptr) *error = text;
    }

    bool Exists(const fs::file_status& status)
    {
        return status.type() != fs::status_error && status.type() != fs::file_not_found;
    }

    // Adds a non-empty message to a collection, followed by "; ".
    void Collect(std::wostringstream& collected, const std::wstring& text)
    {
        if (!text.empty()) collected << text << L"; ";
    }

    // Writes the missing-folder message when the folder does not exist.
    bool FolderExists(const fs::path& path, std::wstring* error)
    {
        if (Utils::PathExists(path)) return true;

        SetError(error, L"path " + PathText(path) + L" doesn't exist");
        return false;
    }

    // Hands every entry of one folder level, in listing order, to handleEntry,
    // which adds its messages to the collection; a listing that cannot be
    // opened is a message of its own. error gets the collection; true when
    // it is empty. Advancing a listing that fails throws.
    template<class Fn>
    bool CollectOverListing(const fs::path& path, std::wstring* error, Fn handleEntry)
    {
        std::wostringstream collected;
        boost::system::error_code ec;
        fs::directory_iterator it(path, ec);
        if (ec)
        {
            collected << CodeText(ec);
        }
        for (; it != fs::directory_iterator(); ++it)
        {
            handleEntry(it->path(), collected);
        }

        const std::wstring result = collected.str();
        SetError(error, result);
        return result.empty();
    }

    fs::path TmpName(const fs::path& path)
    {
        if (!path.extension().empty() && !path.stem().empty())
        {
            return path.parent_path() / (path.stem().string() + "_tmp" + path.extension().string());
        }
        return fs::path(path.string() + "_tmp");
    }
}

namespace Utils
{
    bool PathExists(const fs::path& path)
    {
        boost::system::error_code ec;
        const fs::file_status status = fs::status(path, ec);
        return !ec && Exists(status);
    }

    bool CreatePath(const fs::path& path)
    {
        if (path.empty()) return false;

        boost::system::error_code ec;
        fs::create_directories(path, ec);
        return !ec;
    }

    bool CheckAndCreatePath(const fs::path& path)
    {
        if (path.empty()) return false;
        return PathExists(path) || CreatePath(path);
    }

    bool CheckAndCreatePaths(const std::vector<fs::path>& paths)
    {
        return std::all_of(paths.begin(), paths.end(), [](const fs::path& path) { return CheckAndCreatePath(path); });
    }

    bool RemoveFile(const fs::path& filePath, std::wstring* error)
    {
        ESS_ASSERT(!filePath.empty());

        boost::system::error_code ec;
        fs::remove(filePath, ec);
        if (!ec) return true;

        SetError(error, L"Can't delete file: " + PathText(filePath) + L" // " + SysMessage(ec));
        return false;
    }

    // Entries are classified without following links: a link inside the
    // folder is deleted as a link, and its target is never entered.
    bool ClearFolder(const fs::path& path, std::wstring* error)
    {
        ESS_ASSERT(!path.empty());
        if (!FolderExists(path, error)) return false;
        boost::system::error_code ec;
        ESS_ASSERT(boost::filesystem::is_directory(path, ec));

        return CollectOverListing(path, error, [](const fs::path& entry, std::wostringstream& collected)
        {
            boost::system::error_code ec;
            std::wstring text;
            if (fs::symlink_status(entry, ec).type() == fs::directory_file)
            {
                RemoveFolder(entry, false, &text);
                Collect(collected, text);
            }
            text.clear();
            RemoveFile(entry, &text);
            Collect(collected, text);
        });
    }

    bool RemoveFolder(const fs::path& path, bool renameFirst, std::wstring* error)
    {
        std::wstring localError;
        const FuncRAII copyOut([&localError, error] { SetError(error, localError); });

        // The path itself is not followed either: a link is no folder here.
        boost::system::error_code ec;
        const fs::file_status status = fs::symlink_status(path, ec);
        if (ec || !Exists(status))
        {
            localError = fmt::format(L"path {} doesn't exist", PathText(path));
            return false;
        }
        if (status.type() != fs::directory_file)
        {
            localError = fmt::format(L"path {} is not directory", PathText(path));
            return false;
        }

        fs::path folder = path;
        if (renameFirst)
        {
            const fs::path renamed = TmpName(path);
            fs::rename(path, renamed, ec);
            if (ec)
            {
                localError = fmt::format(L"path {} is in use", PathText(path));
                return false;
            }
            folder = renamed;
        }

        if (!ClearFolder(folder, &localError)) return false;

        const bool removed = fs::remove(folder, ec);
        if (removed && !ec) return true;

        localError = CodeText(ec);
        return false;
    }

    bool ClearFilesInFolder(const fs::path& path, const boost::function<bool(const fs::path&)>& checkFn,
                            std::wstring* error)
    {
        ESS_ASSERT(!path.empty());
        ESS_ASSERT(checkFn);
        if (!FolderExists(path, error)) return false;
        boost::system::error_code ec;
        ESS_ASSERT(boost::filesystem::is_directory( path, ec ));

        return CollectOverListing(path, error, [&checkFn](const fs::path& entry, std::wostringstream& collected)
        {
            boost::system::error_code ec;
            if (fs::status(entry, ec).type() == fs::directory_file || !checkFn(entry)) return;

            std::wstring text;
            RemoveFile(entry, &text);
            Collect(collected, text);
        });
    }

    bool RenameFolder(const fs::path& from, const fs::path& to, std::wstring* error)
    {
        boost::system::error_code ec;
        fs::rename(from, to, ec);
        if (!ec) return true;

        SetError(error, CodeText(ec));
        return false;
    }

    bool IsRegularFile(const fs::path& path, std::wstring* error)
    {
        if (path.empty()) return false;
        if (!PathExists(path))
        {
            SetError(error, PathText(path) + L" does not exist.");
            return false;
        }

        boost::system::error_code ec;
        if (fs::status(path, ec).type() == fs::regular_file && !ec) return true;

        SetError(error, PathText(path) + L" is not a regular file.");
        return false;
    }

    bool CopyFile(const fs::path& fileFrom, const fs::path& fileTo, bool overwrite, std::wstring* error)
    {
        ESS_ASSERT(!fileFrom.empty());
        if (!IsRegularFile(fileFrom, error)) return false;
        ESS_ASSERT(!fileTo.empty());

        try
        {
            fs::copy_file(fileFrom, fileTo, overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::none);
        }
        catch (const std::exception& e)
        {
            SetError(error, LocaleStringToUnicode(e.what()));
            return false;
        }
        return true;
    }

    fs::path MakeDestinationName(const fs::path& fileFrom, const fs::path& dirTo, std::wstring* error)
    {
        ESS_ASSERT(!dirTo.empty());
        ESS_ASSERT(!fileFrom.empty());

        const fs::path name = fileFrom.filename();
        if (!name.empty()) return dirTo / name;

        SetError(error, PathText(fileFrom) + L" incorrect file name from boost.");
        return fs::path();
    }

    bool CopyFileToDirectory(const fs::path& fileFrom, const fs::path& dirTo, bool overwrite, std::wstring* error)
    {
        ESS_ASSERT(!dirTo.empty());
        ESS_ASSERT(!fileFrom.empty());

        const fs::path destination = MakeDestinationName(fileFrom, dirTo, error);
        if (destination.empty()) return false;
        return CopyFile(fileFrom, destination, overwrite, error);
    }

    namespace
    {
        // A link to a file is copied as the file's content; a link to a
        // folder is copied as a link (never entered, so the copy stays inside
        // the tree). A link that leads to neither, its target missing or in a
        // loop of links, is refused like any source that is no file or folder.
        bool CopyTree(const fs::path& from, const fs::path& to)
        {
            boost::system::error_code ec;
            if (Exists(fs::symlink_status(to, ec))) return false;

            const fs::file_status source = fs::symlink_status(from, ec);
            if (ec) return false;

            switch (source.type())
            {
            case fs::symlink_file:
            {
                const fs::file_status target = fs::status(from, ec);
                if (ec) return false;
                if (fs::is_regular_file(target))
                {
                    fs::copy_file(from, to, ec);
                    return !ec;
                }
                if (!fs::is_directory(target)) return false;
                fs::copy_symlink(from, to, ec);
                return !ec;
            }
            case fs::directory_file:
            {
                const bool created = fs::create_directories(to, ec);
                if (!created || ec) return false;
                for (fs::directory_iterator it(from); it != fs::directory_iterator(); ++it)
                {
                    if (!CopyTree(it->path(), to / it->path().filename())) return false;
                }
                return true;
            }
            case fs::regular_file:
                fs::copy(from, to, ec);
                return !ec;
            default:
                return false;
            }
        }

        // Whether to names folder itself or a place inside it, however either
        // is spelt (".." steps, links to folders on the way); true as well
        // when that cannot be told.
        bool MayLieInside(const fs::path& to, const fs::path& folder)
        {
            boost::system::error_code ec;
            const fs::path resolvedFolder = fs::canonical(folder, ec);
            if (ec) return true;
            const fs::path resolvedTo = fs::weakly_canonical(to, ec);
            return ec || IsSubpath(resolvedFolder, resolvedTo);
        }
    }

    bool CopyRecursive(const fs::path& from, const fs::path& to)
    {
        // A folder copied into its own tree would list its own copies until
        // the path grew too long, filling the disk on the way: refused before
        // anything is made.
        boost::system::error_code ec;
        if (fs::is_directory(fs::symlink_status(from, ec)) && MayLieInside(to, from)) return false;
        return CopyTree(from, to);
    }

    boost::optional<std::uint64_t> GetDiskFreeSpaceBytes(const fs::path& path)
    {
        boost::system::error_code ec;
        const fs::space_info info = fs::space(path, ec);
        if (ec) return boost::none;
        return std::uint64_t(info.available);
    }

    bool IsLowDiskSpace(const fs::path& path, unsigned long thresholdKb)
    {
        const boost::optional<std::uint64_t> available = GetDiskFreeSpaceBytes(path);
        return available && *available < (std::uint64_t(thresholdKb) << 10);
    }

    boost::posix_time::ptime FileLocalTime(const fs::path& path)
    {
        const boost::posix_time::ptime utc = boost::posix_time::from_time_t(fs::last_write_time(path));
        return boost::date_time::c_local_adjustor<boost::posix_time::ptime>::utc_to_local(utc);
    }

    bool FileSave(const fs::path& path, const void* data, unsigned long size, bool overwrite)
    {
        boost::system::error_code ec;
        if (!overwrite)
        {
            const fs::file_status status = fs::status(path, ec);
            if (!ec && Exists(status)) return false;
        }

        const fs::path parent = path.parent_path();
        if (parent.empty()) return false;
        fs::create_directories(parent, ec);
        if (ec) return false;

        std::ofstream file(path.c_str(), std::ios::binary | std::ios::trunc);
        file.write(static_cast<const char*>(data), std::streamsize(size));
        // The result is taken after closing: a full disk often shows only
        // when the buffered bytes are written out.
        file.close();
        return !file.fail();
    }

    std::string ReadWholeFile(const fs::path& path)
    {
        QFile file(QFile::decodeName(path.c_str()));
        if (!file.open(QIODevice::ReadOnly) || file.size() == 0) return std::string();

        const QByteArray bytes = file.readAll();
        return std::string(bytes.constData(), std::size_t(bytes.size()));
    }

    std::string LockedFileInfo(const fs::path& path)
    {
        if (!PathExists(path))
        {
            return "Specified filename " + path.string() + " does not exist.";
        }

        const fs::path tool = ExeName::Instance().ExePath().parent_path() / "handle.exe";
        if (!PathExists(tool))
        {
            return "Could not find " + tool.string() + " file.";
        }

        QProcess process;
        process.start(QString::fromUtf8(tool.c_str()), QStringList{QString::fromUtf8(path.c_str())},
                      QIODevice::ReadWrite);
        if (!process.waitForStarted(c_toolWaitMs))
        {
            return "Cannot start process.";
        }
        if (!process.waitForFinished(c_toolWaitMs))
        {
            // The tool is not left running behind the caller.
            process.kill();
            process.waitForFinished(-1);
            return "Cannot end process.";
        }
        const QByteArray report = process.readAll();
        return std::string(report.constData(), std::size_t(report.size()));
    }

    bool IsSubpath(const fs::path& base, const fs::path& path)
    {
        for (fs::path current = path;; current = current.parent_path())
        {
            if (current == base) return true;
            if (!current.has_parent_path()) return false;
        }
    }

    boost::optional<std::uint64_t> GetFilesSize(const std::vector<fs::path>& paths)
    {
        std::uint64_t total = 0;
        for (const fs::path& path : paths)
        {
            boost::system::error_code ec;
            const std::uintmax_t size = fs::file_size(path, ec);
            if (ec) return boost::none;
            total += size;
        }
        return total;
    }
}
