#pragma once
// Utils::Unzip: extracts a whole zip archive into a folder. Entry names are
// decoded with a named text codec; folders are created as needed; existing
// files are refused or overwritten; an optional filter chooses the entries.
// Static functions that run on the caller's thread and share nothing.
//
// The archive comes from outside, so the extraction keeps inside its folder
// and within its limits: an entry whose name is absolute, climbs out with "..",
// is stored as a symbolic link, or would be written through a symbolic link
// already in the folder is refused before anything of it is written; an entry
// that declares or delivers more bytes than the limits allow is stopped, and
// the part of it already written is removed.
//
// Utils::IUnzipFileFilter: the caller's choice of entries, asked once per
// entry with its decoded name; it may read the entry through the entry's own
// reading operations.

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTypes.h"
#include "Utils/IBasicInterface.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace Utils
{
    class ZipItemBase;

    class IUnzipFileFilter : public IBasicInterface
    {
    public:
        // True extracts the entry, false skips it.
        virtual bool ExtractItem(ZipItemBase& item, QString name) = 0;
    };

    class Unzip
    {
    public:
        class UnzipErr : public ESS::Exception { public: using ESS::Exception::Exception; };
        class BadCodecName : public UnzipErr { public: using UnzipErr::UnzipErr; };
        class CantCreatePath : public UnzipErr { public: using UnzipErr::UnzipErr; };
        class FileExists : public UnzipErr { public: using UnzipErr::UnzipErr; };
        class CantSaveFile : public UnzipErr { public: using UnzipErr::UnzipErr; };
        // An entry larger than the limits allow; the message is its path.
        class EntryTooLarge : public UnzipErr { public: using UnzipErr::UnzipErr; };

        // Bytes one extraction may write: per entry and in all.
        struct Limits
        {
            std::int64_t entryBytes;
            std::int64_t totalBytes;
        };
        static constexpr Limits c_defaultLimits{std::int64_t(1) << 30, std::int64_t(4) << 30};

        // Extracts the archive into destDir (empty: the current folder). A
        // null filter extracts everything. Failures are UnzipErr or
        // ZipArchive exceptions; what was written before one stays.
        static void DoUnzip(const QString& archivePath, QString destDir, bool overwrite, QString codecName,
                            IUnzipFileFilter* filter, const Limits& limits = c_defaultLimits);

        // The name ends with "/" or a backslash.
        static bool IsDir(const QString& name);

        // Creates a folder entry's path, or the parent of a file entry and
        // then the file.
        static void ProcessItem(ZipItemBase& item, QString path, QString& lastDir,
                                std::vector<Platform::byte>& buffer, bool overwrite);

        // Writes one file; false when it cannot be opened or a write falls
        // short.
        static bool ExtractFile(QString path, ZipItemBase& item, std::vector<Platform::byte>& buffer,
                                bool overwrite);

        Unzip() = delete;

    private:
        // What an extraction has written so far against its limits.
        struct Budget
        {
            Limits limits;
            std::int64_t written;
        };

        static void ProcessItem(ZipItemBase& item, QString path, QString& lastDir,
                                std::vector<Platform::byte>& buffer, bool overwrite, Budget& budget);
        static bool ExtractFile(QString path, ZipItemBase& item, std::vector<Platform::byte>& buffer,
                                bool overwrite, Budget& budget);
    };
}
