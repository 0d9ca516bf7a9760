/*
 * Gives the report writer an unused file name and a clock, and ends the process when a report
 * cannot be written. The name comes first: AllocateReportName leaves an empty file behind as its
 * claim, which the saver later opens by name and fills. File names and the date inside the report
 * use the same clock, so SetClockSource changes both.
 */
#include "CrashReporter/CrUtils.h"

#include "AppUtils/AppBuildInfo.h"
#include "Platform/PlatformExit.h"
#include "Platform/PlatformStackTrace.h"
#include "Utils/DebugLogFile.h"
#include "Utils/FileSystem.h"
#include "Utils/WidenBytes.h"


#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <iostream>
#include <stdexcept>
#include <unistd.h>

namespace
{
    std::atomic<CrashReporter::CrUtils::ClockSource> g_clockSource{nullptr};

    // Creates the file if no file of that name exists; false when one does.
    bool CreateExclusive(const boost::filesystem::path& file)
    {
        // O_EXCL makes the test for the name and the creation one step, so two processes cannot
        // both win it.
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0)
        {
            close(fd);
            return true;
        }
        if (errno == EEXIST) return false;
        // Another error would come back for the next suffix too and keep the caller's loop
        // running, so it is thrown.
        throw std::runtime_error("Can't open file " + file.string());
    }
}

namespace CrashReporter::CrUtils
{
    boost::filesystem::path AllocateReportName(const boost::filesystem::path& folder)
    {
        // True when the folder exists afterwards, whoever made it (another
        // failing thread or process may have been first); a plain file of
        // that name is no folder.
        Assert(Utils::CreatePath(folder), std::string());
        // Taken once, so all tries keep the same second: with crash-240131-140509.crash and its -1
        // taken, the next report gets -2.
        const std::string base = "crash-" + LocalTimeText("%y%m%d-%H%M%S");
        boost::filesystem::path file = folder / (base + ".crash");
        for (int n = 1; !CreateExclusive(file); ++n)
        {
            file = folder / (base + "-" + std::to_string(n) + ".crash");
        }
        return file;
    }

    boost::filesystem::path GetVersionedPath(const boost::filesystem::path& folder)
    {
        return folder / AppUtils::AppBuildInfo().DevVersion();
    }

    std::string LocalTimeText(const char* format)
    {
        const ClockSource source = g_clockSource.load();
        const std::time_t now = (source != nullptr) ? source() : std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // The formatted text must fit in 63 characters and the terminator; the report name's
        // format needs 13.
        char text[64] = {};
        std::strftime(text, sizeof(text), format, &local);
        return text;
    }

    void Halt(const std::string& msg)
    {
        std::string text = "CrashReporter halt\n" + msg;
        const std::string stack = Platform::GetStackTrace();
        if (!stack.empty()) text += "\n" + stack;
        std::cerr << text << std::endl;
        Utils::DebugLogFile::Write(Utils::WidenBytes(text), true);
        // Only the bare message goes on to the exit path; the heading and the stack trace stay in
        // the two outputs above.
        Platform::AppAbort(Utils::WidenBytes(msg));
    }

    void Assert(bool ok, const std::string& msg)
    {
        if (ok) return;
        Halt(msg.empty() ? std::string("Assertion") : "Assertion: " + msg);
    }

    ClockSource SetClockSource(ClockSource source)
    {
        return g_clockSource.exchange(source);
    }
}
