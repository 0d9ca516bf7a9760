#pragma once
// File-system helpers over Boost.Filesystem: existence tests, folder
// creation, deleting files and whole folder trees, renaming, copying, free
// disk space, modification times, saving and reading whole files, the
// outside tool that tells who holds a file, a lexical sub-path test and
// summed file sizes.
//
// Failures are results: false or an empty optional, and where the signature
// has one, a wide error text written through an optional pointer (null when
// the caller wants none). Programming errors (an empty path, a folder
// argument that is no folder) are fatal asserts. FileLocalTime and failures
// while walking a folder listing throw boost::filesystem::filesystem_error.
//
// Folder clearing, removal and tree copies never follow a symbolic link
// found inside the tree: a link is deleted or copied as a link, so nothing
// outside the tree is touched and link loops end.
//
// Free functions without state; each runs on its caller's thread.

#include <boost/filesystem/path.hpp>
#include <boost/function.hpp>
#include <boost/optional.hpp>
#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Utils
{
    // True when the path exists (any type; links are followed).
    bool PathExists(const boost::filesystem::path& path);

    // Creates every missing folder of the path; false for an empty path or
    // when creating fails, true when everything existed already.
    bool CreatePath(const boost::filesystem::path& path);

    // False for an empty path; true at once for an existing path of any
    // type; otherwise CreatePath.
    bool CheckAndCreatePath(const boost::filesystem::path& path);

    // CheckAndCreatePath on each path in order, stopping at the first false.
    bool CheckAndCreatePaths(const std::vector<boost::filesystem::path>& paths);

    // Deletes one file, link or empty folder; a missing path is success.
    bool RemoveFile(const boost::filesystem::path& filePath, std::wstring* error);

    // Deletes everything inside a folder and keeps the folder; true when
    // nothing failed. error gets the collected messages ("" on success) or
    // the missing-folder message.
    bool ClearFolder(const boost::filesystem::path& path, std::wstring* error);

    // Deletes a folder with everything inside; with renameFirst the folder is
    // first renamed to "<stem>_tmp<extension>" and cleared under that name.
    // error always gets the outcome's text ("" on success).
    bool RemoveFolder(const boost::filesystem::path& path, bool renameFirst, std::wstring* error);

    // Deletes the non-folder entries of one folder level that checkFn
    // selects; sub-folders are not entered.
    bool ClearFilesInFolder(const boost::filesystem::path& path,
                            const boost::function<bool(const boost::filesystem::path&)>& checkFn,
                            std::wstring* error);

    bool RenameFolder(const boost::filesystem::path& from, const boost::filesystem::path& to, std::wstring* error);

    // True for an existing regular file (links followed).
    bool IsRegularFile(const boost::filesystem::path& path, std::wstring* error);

    // Copies one regular file; without overwrite an existing target fails.
    bool CopyFile(const boost::filesystem::path& fileFrom, const boost::filesystem::path& fileTo, bool overwrite,
                  std::wstring* error);

    // dirTo joined with the file name of fileFrom (not checked for existence).
    boost::filesystem::path MakeDestinationName(const boost::filesystem::path& fileFrom,
                                                const boost::filesystem::path& dirTo, std::wstring* error);

    bool CopyFileToDirectory(const boost::filesystem::path& fileFrom, const boost::filesystem::path& dirTo,
                             bool overwrite, std::wstring* error);

    // Copies a file or a folder tree to a path that must not exist yet. A
    // failure leaves what was copied so far. A folder is not copied into
    // itself or below itself: false, and nothing is made.
    bool CopyRecursive(const boost::filesystem::path& from, const boost::filesystem::path& to);

    // Bytes available to an unprivileged process on the path's volume.
    boost::optional<std::uint64_t> GetDiskFreeSpaceBytes(const boost::filesystem::path& path);

    // True when fewer than thresholdKb KiB are available; false when the
    // volume cannot be queried.
    bool IsLowDiskSpace(const boost::filesystem::path& path, unsigned long thresholdKb);

    // The last write time in local time; throws on any failure.
    boost::posix_time::ptime FileLocalTime(const boost::filesystem::path& path);

    // Writes size bytes as the whole file, creating its parent folders. False
    // without overwrite for an existing file, for a bare file name without a
    // folder, and when anything fails, closing the file included.
    bool FileSave(const boost::filesystem::path& path, const void* data, unsigned long size, bool overwrite);

    // The file's bytes; empty on any failure.
    std::string ReadWholeFile(const boost::filesystem::path& path);

    // What the tool "handle.exe" beside the executable reports on the file,
    // or a message why it could not run. Blocks for up to 10 seconds.
    std::string LockedFileInfo(const boost::filesystem::path& path);

    // True when path equals base or lies below it, compared lexically.
    bool IsSubpath(const boost::filesystem::path& base, const boost::filesystem::path& path);

    // The sum of the files' sizes; empty at the first that cannot be read.
    boost::optional<std::uint64_t> GetFilesSize(const std::vector<boost::filesystem::path>& paths);
}
