/*
 * Picks and creates a log file on construction, then guards the writes that derived devices make
 * to it. The constructor splits the given path into folder and name, and MakeFileName makes the
 * file and keeps both its descriptor and its final name. Write passes each text to the derived
 * WriteImpl until one fails; Disable then shuts the gate and shows the notice. Derived
 * constructors run after all this, so they must check Descriptor before using the file.
 */
#include "ZevLogV2/Output/LogFileOutputBase.h"

#include "Platform/PlatformDesktop.h"
#include "Platform/PlatformDirectories.h"
#include "Utils/ExeName.h"
#include "Utils/FileSystem.h"
#include "Utils/NewFile.h"
#include "Utils/StringUtils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>

namespace
{
    const unsigned long c_lowDiskSpaceKb = 1024;

    // Shared by every device in the process and atomic, so it can be replaced while a device
    // elsewhere is reading it.
    std::atomic<ZevLogV2::LogFileOutputBase::FailureNotice> g_failureNotice{&Platform::ShowMessageBox};

    boost::filesystem::path ToPath(const QString& text)
    {
        return boost::filesystem::path(QFile::encodeName(text).toStdString());
    }

    QString ProcessIdSuffix()
    {
        return "_pid" + QString::number(::getpid());
    }

    // The path's last element names a file when it holds a dot and is not
    // "." or ".." (a trailing "/" gives the element ".").
    bool NamesFile(const boost::filesystem::path& path)
    {
        const std::string last = path.filename().string();
        return last != "." && last != ".." && last.find('.') != std::string::npos;
    }

    std::uint64_t FileSizeLimit()
    {
        // 0 means "no limit" to the callers, and a limit that can't be read is treated the same
        // way.
        rlimit limit{};
        if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
        // A limit of 0 allows no byte at all; 1 byte is then the nearest "limit".
        return limit.rlim_cur == 0 ? 1 : std::uint64_t(limit.rlim_cur);
    }
}

namespace ZevLogV2
{
    LogFileOutputBase::LogFileOutputBase(const std::wstring& path)
        : m_sizeLimit(FileSizeLimit())
    {
        const boost::filesystem::path asPath(Utils::WstringToUtf8(path));
        if (!path.empty() && NamesFile(asPath))
        {
            // With process id 42, "/logs/app.txt" gives the folder "/logs" and the name
            // "app.txt_pid42". The suffix follows the extension, and NamePattern relies on that.
            const QString name = QString::fromStdString(asPath.filename().string()) + ProcessIdSuffix();
            m_fileName = MakeFileName(Utils::Utf8ToWstring(asPath.parent_path().string()), name);
        }
        else
        {
            m_fileName = MakeFileName(path, QString());
        }

        if (m_fileName.isEmpty()) Disable();
    }

    LogFileOutputBase::~LogFileOutputBase()
    {
        // The only place that closes the descriptor. Derived members are already gone by now, so
        // one that wraps the descriptor must not close it itself, as the encrypted device ensures
        // with DontCloseHandle.
        if (m_fd >= 0) ::close(m_fd);
    }

    QString LogFileOutputBase::MakeFileName(const std::wstring& folder, const QString& fileName)
    {
        QDir dir(QString::fromStdWString(folder));
        if (folder.empty() || dir.isRelative())
        {
            // The executable's folder is known only once the start frame has
            // recorded the command line; before that a relative folder fails.
            if (folder.empty() || !Utils::ExeName::IsInitialized()) return QString();

            // Saved before dir is pointed at the executable's folder, which would lose the
            // relative part.
            const QString relative = dir.path();
            dir = QDir(QString::fromStdString(Utils::ExeName::Instance().ExePath().parent_path().string()));
            if (!dir.mkpath(relative) || !dir.cd(relative)) return QString();
        }

        const QString folderPath = dir.absolutePath();
        if (!Utils::CheckAndCreatePath(ToPath(folderPath))) return QString();

        // A given name takes its number at the end, a made one before ".log".
        const QString stem = fileName.isEmpty()
                                 ? QDateTime::currentDateTime().toString("log_yyMMdd_hhmmss") + ProcessIdSuffix()
                                 : fileName;
        const QString extension = fileName.isEmpty() ? QString(".log") : QString();
        // Index 0 adds no number. Index 2 turns the given name "app.txt_pid42" into
        // "app.txt_pid42(2)", while a made name gets "(2)" just before ".log".
        const Utils::OpenedFile file = Utils::OpenNewFile(
            [&](unsigned index) {
                const QString number = index > 0 ? "(" + QString::number(index) + ")" : QString();
                return ToPath(QDir(folderPath).filePath(stem + number + extension)).string();
            },
            Utils::NewFileMode::Create);
        m_fd = file.fd;
        // The name is taken from the opened file, since it may carry a number that the stem lacks.
        return file.fd < 0 ? QString() : QFile::decodeName(QByteArray::fromStdString(file.path));
    }

    void LogFileOutputBase::Write(const std::wstring& text)
    {
        if (!m_enabled) return;
        if (!WriteImpl(text)) Disable();
    }

    std::wstring LogFileOutputBase::Info() const
    {
        return m_fileName.toStdWString();
    }

    std::string LogFileOutputBase::FileName() const
    {
        return ToPath(m_fileName).string();
    }

    bool LogFileOutputBase::LowDiskSpace() const
    {
        // Without a name there is no folder to ask about, as when the constructor fails, so the
        // data folder stands in for it.
        const boost::filesystem::path folder = m_fileName.isEmpty()
                                                   ? Platform::GetRootAppDataDirectory()
                                                   : ToPath(QFileInfo(m_fileName).absolutePath());
        return Utils::IsLowDiskSpace(folder, c_lowDiskSpaceKb);
    }

    // Mirrors the naming in the constructor and MakeFileName, so a change to either must be made
    // here too. For "/logs/app.txt" it matches "app.txt_pid42" and "app.txt_pid42(1)" but not
    // "app.txt"; the escaping keeps the dot from matching other characters.
    QRegExp LogFileOutputBase::NamePattern(const std::wstring& path)
    {
        const QString number = "(\\(\\d+\\))?";
        const boost::filesystem::path asPath(Utils::WstringToUtf8(path));
        const QString pattern =
            !path.empty() && NamesFile(asPath)
                ? QRegExp::escape(QString::fromStdString(asPath.filename().string())) + "_pid\\d+" + number
                : "log_\\d{6}_\\d{6}_pid\\d+" + number + "\\.log";
        return QRegExp("^" + pattern + "$", Qt::CaseSensitive, QRegExp::RegExp);
    }

    LogFileOutputBase::FailureNotice LogFileOutputBase::SetFailureNotice(FailureNotice notice)
    {
        return g_failureNotice.exchange(notice);
    }

    bool LogFileOutputBase::ReserveFileBytes(std::uint64_t bytes)
    {
        // With a limit of 100 and 90 bytes counted, 10 more are accepted and 11 are refused. The
        // count starts at 0, which is right only because the file is always new.
        if (m_sizeLimit != 0 && m_fileBytes + bytes > m_sizeLimit) return false;
        m_fileBytes += bytes;
        return true;
    }

    void LogFileOutputBase::Disable()
    {
        // Cleared before the notice is shown, so a Write that arrives meanwhile returns at once
        // and brings up no second notice.
        m_enabled = false;
        g_failureNotice.load()("Logging will be stopped.",
                               LowDiskSpace() ? "There is not enough disk space." : "Cannot write to log.");
    }
}
