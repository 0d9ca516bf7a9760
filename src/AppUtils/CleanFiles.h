#pragma once
// AppUtils::CleanFiles: keeps a folder from growing without bound. Of the
// entries below the folder (walked recursively unless asked not to) whose
// name matches a mask and no skip pattern, it keeps the newest ones up to a
// count and up to a total size, and removes every older one. Used at
// start-up for the crash report folder, by the logging set-up for the log
// folder (its own log files only, not recursively) and the folder that
// "CleanFilesJson" names, and by the media application's launcher.
//
// Symbolic links are entries like any other: the walk never enters a linked
// folder, and removing a link removes the link, never what it points to.
//
// Runs synchronously on the caller's thread, without state of its own; it
// reports through the root log node. Files that other processes create or
// remove meanwhile are skipped or reported, never fatal.

#include <boost/filesystem/path.hpp>
#include <boost/optional.hpp>

#include <QRegExp>

#include <cstdint>
#include <string>

namespace AppUtils
{
    struct CleanFilesData
    {
        // The folder to clean.
        boost::filesystem::path DirPath;
        // How many of the newest matching entries may remain; 0 removes all.
        std::uint32_t RemainFilesCnt = 0;
        // The size budget of the remaining entries in MiB; 0: no limit.
        std::uint32_t MaxFilesSizeMb = 0;
        // A name must contain a match; an empty expression takes every name.
        QRegExp RxFileMask;
        // A name that contains a match is never touched; empty skips none.
        QRegExp RxFileSkip;
        // Whether the folder's sub-folders are walked too; off, only the
        // entries of the folder itself are candidates.
        bool Recursive = true;

        // DirPath set, each expression empty or valid.
        bool IsValid() const;

        // "DirPath: ...\nRemainFilesCnt: ...\nMaxFilesSizeMb: ...\nRxFileMask:
        // ...\nRxFileSkip: ..." ("all" for a count of 0, "no limit" for a
        // size of 0).
        std::wstring ToString() const;
    };

    // Removes what data says may not remain; returns how many entries were
    // removed, or -1 when data is invalid or its folder is missing or no
    // folder. An entry that vanishes or cannot be removed is reported and
    // skipped.
    int CleanFiles(const CleanFilesData& data);

    // The cleaning data of a JSON object with the members "path" (required),
    // "max_cnt", "max_size_mb" (unsigned 32-bit numbers, 0 when absent),
    // "regexp_mask" and "regexp_skip" (case-insensitive regular expressions,
    // empty when absent). Empty when the text is empty or no JSON (silently),
    // lacks "path", or has a member of the wrong type or out of range (both
    // reported); the data itself is validated by CleanFiles.
    boost::optional<CleanFilesData> CleanFilesDataFromJson(const std::wstring& text);
}
