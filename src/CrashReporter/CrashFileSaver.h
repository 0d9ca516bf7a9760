#pragma once
// CrashReporter::CrashFileSaver: writes a crash report: UTF-8 with a
// byte-order mark, a sequence of sections "[cr-section-<key>]", the value
// (possibly several lines), a line end and an empty line, in this order:
// date-time, build-info, version, jenkins (only for a build-server build),
// os-version, thread, text-brief and text (unless noTexts), extra-info (only
// when not empty), user, then "attach-<name>" per attached file.
//
// Used on the failing thread under the reporter's lock; no state of its own.

#include "CrashReporter/CrHook.h"
#include "Platform/PlatformExit.h"

#include <QFile>

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

namespace CrashReporter::CrashFileSaver
{
    // One report file opened for writing by the bytes of its path, whatever
    // their encoding; throws std::runtime_error "Can't open file <path>" when
    // it cannot be opened, and "Can't write file <path>" from a short write.
    // A file that is empty when opened gets the byte-order mark first.
    class Writer
    {
    public:
        Writer(const boost::filesystem::path& path, bool append);

        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;

        void Add(const std::string& key, const std::wstring& value);
        // The value widened byte by byte.
        void Add(const std::string& key, const std::string& value);

    private:
        const std::string m_path;
        QFile m_file;
    };

    void AddAttaches(Writer& writer, const std::vector<AttachedFile>& attachments);

    void Save(const boost::filesystem::path& file, const std::vector<AttachedFile>& attachments,
              const std::wstring& extraInfo, const Platform::ExitInformation& info, bool noTexts);
}
