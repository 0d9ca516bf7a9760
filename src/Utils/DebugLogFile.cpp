#include "Utils/DebugLogFile.h"

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformDirectories.h"
#include "Utils/ExeName.h"
#include "Utils/PtimeFormatter.h"
#include "Utils/StringUtils.h"
#include "Utils/WidenBytes.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem/path.hpp>

#include <QFile>

#include <dlfcn.h>

#include <memory>
#include <mutex>

namespace
{
    // The open file and the formatter of its time stamps.
    struct LogFile
    {
        QFile file;
        Utils::PtimeFormatter formatter{false, 3};
    };

    // Constant-initialised, so usable before this file's static initialisation
    // has run (the log root sets its redirect during the library's own).
    std::mutex g_mutex;
    std::shared_ptr<const Utils::DebugLogFile::TLogFn> g_pLogFn;
    bool g_initDone = false;
    LogFile* g_pFile = nullptr;            // kept open until the process ends

    // The program's name without its extension; before the executable name
    // is recorded, the name of the file this code was loaded from.
    std::string ProgramStem()
    {
        if (Utils::ExeName::IsInitialized())
        {
            return Utils::ExeName::Instance().ExePath().stem().string();
        }
        Dl_info info{};
        if (dladdr(reinterpret_cast<const void*>(&ProgramStem), &info) != 0 && info.dli_fname != nullptr)
        {
            return boost::filesystem::path(info.dli_fname).stem().string();
        }
        return "unknown";
    }

    // Opens the file once; a failure turns the file off for good.
    void InitFile()
    {
        ESS_ASSERT(g_pFile == 0);
        g_initDone = true;
        try
        {
            // No temporary folder (an empty path): no file, rather than one in
            // whatever the working directory happens to be.
            const std::string path = Utils::DebugLogFile::FilePath();
            if (path.empty()) return;
            auto file = std::make_unique<LogFile>();
            file->file.setFileName(QString::fromStdString(path));
            if (!file->file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
            if (file->file.size() == 0)
            {
                file->file.write("\xEF\xBB\xBF");
            }
            g_pFile = file.release();
        }
        catch (const std::exception&)
        {
        }
    }
}

namespace Utils
{
    std::string DebugLogFile::FilePath()
    {
        const boost::filesystem::path folder = Platform::GetTempDirectory();
        if (folder.empty()) return std::string();
        return (folder / ("debug_log_" + ProgramStem() + ".txt")).string();
    }

    void DebugLogFile::Write(const std::wstring& text, bool withTime)
    {
        std::unique_lock<std::mutex> lock(g_mutex);
        if (g_pLogFn)
        {
            // Called outside the lock: the log tree takes its own lock, and
            // must never wait for this one while holding it.
            const std::shared_ptr<const TLogFn> fn = g_pLogFn;
            lock.unlock();
            (*fn)(text);
            return;
        }
        if (!g_initDone) InitFile();
        if (g_pFile == nullptr) return;

        std::wstring line;
        if (withTime)
        {
            line = g_pFile->formatter.FormatTime(boost::posix_time::microsec_clock::local_time()) + L": ";
        }
        line += text;
        line += L'\n';
        const std::string bytes = WstringToUtf8(line);
        g_pFile->file.write(bytes.data(), qint64(bytes.size()));
        g_pFile->file.flush();
    }

    void DebugLogFile::Write(const std::string& text, bool withTime)
    {
        Write(WidenBytes(text), withTime);
    }

    void DebugLogFile::SetRedirect(const TLogFn& fn)
    {
        ESS_ASSERT(fn);
        auto copy = std::make_shared<const TLogFn>(fn);
        std::lock_guard<std::mutex> lock(g_mutex);
        g_pLogFn = std::move(copy);
    }
}
