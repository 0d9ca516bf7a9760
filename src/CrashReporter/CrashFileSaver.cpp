/*
 * Writes a report from top to bottom through one Writer, which puts each section straight into the
 * file. A failure part-way throws and leaves the sections already written in place; on the exit
 * path the hook's callback turns that exception into CrUtils::Halt. Values arrive as wide text or
 * as bytes, and both end in the wide Add, the one place that encodes and writes a section.
 */
#include "CrashReporter/CrashFileSaver.h"

#include "AppUtils/AppBuildInfo.h"
#include "CrashReporter/CrUtils.h"
#include "ESS/ErrorsSubsystem.h"
#include "Platform/OsVersion.h"
#include "Platform/PlatformNames.h"
#include "Utils/StringUtils.h"
#include "Utils/WidenBytes.h"

#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace CrashReporter::CrashFileSaver
{
    Writer::Writer(const boost::filesystem::path& path, bool append) : m_path(path.string())
    {
        // Opened by the bytes of its name: decoded to text and encoded back,
        // a name that is not UTF-8 would name another file.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
        // Unbuffered: each section is written at once, so a short write is
        // seen where it happens, never lost in a flush at the file's close.
        const QIODevice::OpenMode mode =
            QIODevice::WriteOnly | QIODevice::Unbuffered | (append ? QIODevice::Append : QIODevice::Truncate);
        if (fd < 0 || !m_file.open(fd, mode, QFileDevice::AutoCloseHandle))
        {
            // A descriptor that QFile did not take over has no other owner.
            if (fd >= 0) close(fd);
            throw std::runtime_error("Can't open file " + m_path);
        }
        // The size is 0 for a new or truncated file; appending to a file with content puts no
        // second mark in its middle.
        if (m_file.size() == 0) m_file.write("\xEF\xBB\xBF");
    }

    void Writer::Add(const std::string& key, const std::wstring& value)
    {
        const std::string section = "[cr-section-" + key + "]\n" + Utils::WstringToUtf8(value) + "\n\n";
        // An error gives -1 and a short write a smaller count; both differ from the full size.
        if (m_file.write(section.data(), qint64(section.size())) != qint64(section.size()))
        {
            throw std::runtime_error("Can't write file " + m_path);
        }
    }

    void Writer::Add(const std::string& key, const std::string& value)
    {
        // UTF-8 text beyond ASCII would be encoded twice on this way, so it must be decoded first
        // and passed as wide text, as AddAttaches does with paths.
        Add(key, Utils::WidenBytes(value));
    }

    void AddAttaches(Writer& writer, const std::vector<AttachedFile>& attachments)
    {
        for (const AttachedFile& file : attachments)
        {
            writer.Add("attach-" + file.name, Utils::Utf8ToWstring(file.path.string()));
        }
    }

    void Save(const boost::filesystem::path& file, const std::vector<AttachedFile>& attachments,
              const std::wstring& extraInfo, const Platform::ExitInformation& info, bool noTexts)
    {
        const AppUtils::AppBuildInfo build;
        // The hook passes a file that AllocateReportName has already created empty. The Writer can
        // create a missing file itself, but not a missing folder.
        Writer writer(file, false);
        writer.Add("date-time", CrUtils::LocalTimeText("%Y-%m-%d %H:%M:%S"));
        writer.Add("build-info", build.GetFullBuildInfo(true));
        writer.Add("version", build.DevVersion());
        const std::string jenkins = build.JenkinsUrl();
        if (!jenkins.empty()) writer.Add("jenkins", jenkins);
        writer.Add("os-version", Platform::OsVersion().description);
        writer.Add("thread", ESS::CurrentThreadInfo());
        if (!noTexts)
        {
            writer.Add("text-brief", info.m_brief);
            writer.Add("text", info.m_text);
        }
        if (!extraInfo.empty()) writer.Add("extra-info", extraInfo);
        writer.Add("user", Platform::GetComputerUserName(false) + L"@" + Platform::GetComputerName());
        AddAttaches(writer, attachments);
    }
}
