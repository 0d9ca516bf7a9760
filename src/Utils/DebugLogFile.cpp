#include "Utils/DebugLogFile.h"

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformDirectories.h"
#include "Utils/ExeName.h"
#include "Utils/NewFile.h"
#include "Utils/PtimeFormatter.h"
#include "Utils/StringUtils.h"
#include "Utils/WidenBytes.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem/path.hpp>

#include <QFile>

#include <dlfcn.h>
#include <unistd.h>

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

    // The file's name for a try: "debug_log_<program>.txt", then
    // "debug_log_<program>(1).txt" and so on when a name cannot be taken.
    std::string CandidatePath(const boost::filesystem::path& folder, const std::string& stem, unsigned index)
    {
        const std::string number = index == 0 ? std::string() : "(" + std::to_string(index) + ")";
        return (folder / ("debug_log_" + stem + number + ".txt")).string();
    }

    // Opens the file once; a failure turns the file off for good. The file
    // lies in the shared temporary folder: an earlier run's file is
    // continued only when it is this user's own regular file, never through
    // a link (Utils::OpenNewFile).
    void InitFile()
    {
        ESS_ASSERT(g_pFile == 0);
        g_initDone = true;
        try
        {
            // No temporary folder (an empty path): no file, rather than one in
            // whatever the working directory happens to be.
            const boost::filesystem::path folder = Platform::GetTempDirectory();
            if (folder.empty()) return;
            const std::string stem = ProgramStem();
            const Utils::OpenedFile opened = Utils::OpenNewFile(
                [&folder, &stem](unsigned index) { return CandidatePath(folder, stem, index); },
                Utils::NewFileMode::ContinueOwn);
            if (opened.fd < 0) return;
            auto file = std::make_unique<LogFile>();
            if (!file->file.open(opened.fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle))
            {
                ::close(opened.fd);
                return;
            }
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
        return CandidatePath(folder, ProgramStem(), 0);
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
