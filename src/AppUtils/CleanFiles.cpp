/*
 * Gathers the matching entries of a folder tree into one list sorted by write time, then walks it
 * once from the newest, removing what exceeds the count or the size budget. Because the list is
 * complete before the first removal, both limits apply to the whole tree and not to each folder.
 * Errors on single entries lean towards keeping: one whose time cannot be read is left out, one
 * whose size cannot be read costs nothing. CleanFilesDataFromJson only builds the settings;
 * checking them is left to CleanFiles.
 */
#include "AppUtils/CleanFiles.h"

#include "Utils/FileSystem.h"
#include "Utils/JsonNode.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <boost/filesystem/operations.hpp>

#include <fmt/xchar.h>

#include <ctime>
#include <functional>
#include <limits>
#include <map>

namespace fs = boost::filesystem;

namespace
{
    // The cleaner's own records; it names itself "User" from its type.
    ZevLogV2::UserTag g_cleanTag;

    const std::int64_t c_bytesPerMb = 1048576;

    // Newest first; of equal times, the one inserted later counts as older.
    using FileList = std::multimap<std::time_t, fs::path, std::greater<std::time_t>>;
    using FileFilter = std::function<bool(const fs::path&)>;

    ZevLogV2::Log& CleanLog()
    {
        return ZevLogV2::RootNode();
    }

    // Adds the entries below folder that the filter takes, a sub-folder's
    // content (when recursive) before the sub-folder itself. Linked folders
    // are entries, not walked. A listing that cannot be opened adds nothing; one that fails
    // on the way ends with a warning.
    void CollectFiles(const fs::path& folder, const FileFilter& filter, bool recursive, FileList& files)
    {
        boost::system::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) return;

        for (const fs::directory_iterator end; it != end; it.increment(ec))
        {
            const fs::path path = it->path();
            boost::system::error_code statusEc;
            // The filter does not steer the walk: a folder whose name it refuses is still entered,
            // and its content is judged by its own names.
            if (recursive && fs::is_directory(fs::symlink_status(path, statusEc)))
            {
                // Content goes in first because the multimap keeps insertion order for equal
                // times, so a file is then visited for removal before the folder holding it.
                CollectFiles(path, filter, recursive, files);
            }

            if (filter(path))
            {
                boost::system::error_code timeEc;
                const std::time_t time = fs::last_write_time(path, timeEc);
                if (!timeEc) files.emplace(time, path);
            }
            else
            {
                CleanLog().Add(g_cleanTag, "Skip file: {}", path.string());
            }
        }
        // Set only by a failed increment, which also ends the loop; the entries found until then
        // stay in the list.
        if (ec)
        {
            CleanLog().Add(*ZevLogV2::g_warning, "CleanFiles: listing of {} failed: {}", folder.string(), ec.message());
        }
    }

    // Contain-search, as the masks are written for (".*\\.log" takes "a.log.1").
    bool Contains(const QRegExp& rx, const QString& name)
    {
        return rx.indexIn(name) >= 0;
    }

    bool IsValidExpression(const QRegExp& rx)
    {
        return rx.isEmpty() || rx.isValid();
    }

    // The size the entry adds to the budget: a regular file's size; 0 for
    // anything else and for a size that cannot be read, so that an unknown
    // size never causes a removal.
    std::int64_t EntrySize(const fs::path& path)
    {
        boost::system::error_code ec;
        // The status is that of the link itself, so a link costs nothing, whatever the size of its
        // target.
        if (!fs::is_regular_file(fs::symlink_status(path, ec))) return 0;
        const std::uintmax_t size = fs::file_size(path, ec);
        return ec ? 0 : std::int64_t(size);
    }

    bool Exists(const fs::path& path)
    {
        boost::system::error_code ec;
        // A link whose target is missing still counts as present, because the link is not
        // followed.
        return fs::exists(fs::symlink_status(path, ec));
    }

    bool Remove(const fs::path& path, const char* doing, const char* failed)
    {
        // Logged before the attempt, so the log shows the intent even when the removal fails.
        CleanLog().Add(g_cleanTag, doing, path.string());
        if (Utils::RemoveFile(path, nullptr)) return true;
        CleanLog().Add(*ZevLogV2::g_warning, failed, path.string());
        return false;
    }

    // A member that must hold an unsigned 32-bit number; 0 when absent. A
    // value of another type, a negative or a larger one raises.
    std::uint32_t ReadCount(const Utils::JsonNode& json, const std::wstring& name)
    {
        const std::shared_ptr<const Utils::JsonNode> node = json.FindNode(name);
        if (node == nullptr) return 0;
        const std::uint64_t value = node->AsUInt();
        if (value > std::numeric_limits<std::uint32_t>::max())
        {
            throw std::out_of_range("CleanFiles: " + Utils::WstringToUtf8(name) + " out of range");
        }
        return std::uint32_t(value);
    }

    QRegExp ReadExpression(const Utils::JsonNode& json, const std::wstring& name)
    {
        const std::shared_ptr<const Utils::JsonNode> node = json.FindNode(name);
        const QString pattern = node == nullptr ? QString() : QString::fromStdWString(node->AsString());
        return QRegExp(pattern, Qt::CaseInsensitive, QRegExp::RegExp);
    }
}

namespace AppUtils
{
    bool CleanFilesData::IsValid() const
    {
        return !DirPath.empty() && IsValidExpression(RxFileMask) && IsValidExpression(RxFileSkip);
    }

    std::wstring CleanFilesData::ToString() const
    {
        return fmt::format(L"DirPath: {}\nRemainFilesCnt: {}\nMaxFilesSizeMb: {}\nRxFileMask: {}\nRxFileSkip: {}",
                           Utils::Utf8ToWstring(DirPath.string()),
                           RemainFilesCnt == 0 ? std::wstring(L"all") : std::to_wstring(RemainFilesCnt),
                           MaxFilesSizeMb == 0 ? std::wstring(L"no limit") : std::to_wstring(MaxFilesSizeMb),
                           RxFileMask.pattern().toStdWString(), RxFileSkip.pattern().toStdWString());
    }

    int CleanFiles(const CleanFilesData& data)
    {
        CleanLog().Add(g_cleanTag, "CleanFiles");
        CleanLog().Add(g_cleanTag, data.ToString().c_str());

        if (!data.IsValid())
        {
            CleanLog().Add(*ZevLogV2::g_warning, "CleanFiles: Invalid data");
            return -1;
        }
        boost::system::error_code ec;
        // Here is_directory follows links, unlike the test during the walk, where a linked folder
        // is not entered.
        if (!Utils::PathExists(data.DirPath) || !fs::is_directory(data.DirPath, ec))
        {
            CleanLog().Add(*ZevLogV2::g_warning, "CleanFiles: path doesn't exist or it isn't directory: {}",
                       data.DirPath.string());
            return -1;
        }

        FileList files;
        CollectFiles(data.DirPath,
                     [&data](const fs::path& path) {
                         const QString name = QString::fromStdWString(Utils::Utf8ToWstring(path.filename().string()));
                         // The skip pattern is asked first and so wins over a mask that also
                         // matches.
                         if (!data.RxFileSkip.isEmpty() && Contains(data.RxFileSkip, name)) return false;
                         return data.RxFileMask.isEmpty() || Contains(data.RxFileMask, name);
                     },
                     data.Recursive, files);

        // 64 bits: a count of 2^31 or more must not turn negative and so
        // remove everything.
        std::int64_t left = data.RemainFilesCnt;
        const bool sizeCheck = data.MaxFilesSizeMb != 0;
        // A setting of 10 gives 10485760 bytes; even the largest 32-bit setting stays below 2^52
        // and fits.
        std::int64_t budget = std::int64_t(data.MaxFilesSizeMb) * c_bytesPerMb;
        int removed = 0;

        for (const auto& [time, path] : files)
        {
            if (!Exists(path))
            {
                CleanLog().Add(*ZevLogV2::g_warning, "File doesn'e exist: {}", path.string());
                // A vanished entry uses up neither a place in the count nor any of the budget.
                continue;
            }

            bool gone = false;
            // With RemainFilesCnt 2 the two newest entries see left as 2 and 1 and pass; the third
            // sees 0 and is removed.
            if (left <= 0)
            {
                gone = Remove(path, "Removing by cnt: {}", "Cannot remove the file by cnt: {}");
                removed += gone ? 1 : 0;
            }
            // An entry already removed by count does not touch the budget; one that could not be
            // removed still charges its size and may be tried again here.
            if (!gone && sizeCheck)
            {
                budget -= EntrySize(path);
                // The budget is not refunded after a removal, so once it is negative it stays so
                // for the older entries. With 1 MiB and sizes of 600000, 600000 and 10 bytes it
                // falls to 448576, -151424 and -151434: the first stays, the other two are to go.
                // A total equal to the limit is kept.
                if (budget < 0 && Remove(path, "Removing by size: {}", "Cannot remove the file by size: {}"))
                {
                    ++removed;
                }
            }
            --left;
        }
        return removed;
    }

    boost::optional<CleanFilesData> CleanFilesDataFromJson(const std::wstring& text)
    {
        if (text.empty() || !Utils::JsonNode::IsValidJson(text)) return boost::none;

        try
        {
            const Utils::JsonNode json(text);
            const std::shared_ptr<const Utils::JsonNode> path = json.FindNode(L"path");
            if (path == nullptr)
            {
                CleanLog().Add(*ZevLogV2::g_warning, L"There is no path in JSON: {}", text);
                return boost::none;
            }

            // Recursive has no JSON member and keeps its default of true, so settings read here
            // walk sub-folders too.
            CleanFilesData data;
            data.DirPath = fs::path(Utils::WstringToUtf8(path->AsString()));
            data.RemainFilesCnt = ReadCount(json, L"max_cnt");
            data.MaxFilesSizeMb = ReadCount(json, L"max_size_mb");
            data.RxFileMask = ReadExpression(json, L"regexp_mask");
            data.RxFileSkip = ReadExpression(json, L"regexp_skip");
            return data;
        }
        catch (const std::exception&)
        {
            // Errors from the readers above end here, and the half-filled data is dropped with its
            // scope.
            CleanLog().Add(*ZevLogV2::g_warning, "CleanFiles: Invalid data");
            return boost::none;
        }
    }
}
