#pragma once
// CrashReporter::CrUtils: the crash reporter's helpers: report names and
// folders, and its own last resort when writing a report fails.
//
// Free functions; any thread. The report clock is process-wide: a test may
// replace it to make two reports fall into the same second.

#include <boost/filesystem/path.hpp>

#include <ctime>
#include <string>

namespace CrashReporter::CrUtils
{
    // Creates the folder when missing (a failure is Assert with an empty
    // text) and creates, exclusively, the first free report file of the
    // current local second: crash-YYMMDD-HHMMSS.crash, then -1, -2, ... before
    // ".crash". Two processes failing in the same second get two files.
    // Throws std::runtime_error "Can't open file <path>" when a candidate
    // cannot be created for any reason but an existing name.
    boost::filesystem::path AllocateReportName(const boost::filesystem::path& folder);

    // folder / the build's development version.
    boost::filesystem::path GetVersionedPath(const boost::filesystem::path& folder);

    // The local time of the report clock written with a strftime format.
    std::string LocalTimeText(const char* format);

    // "CrashReporter halt\n" + msg (+ "\n" + the stack trace) to the standard
    // error stream and the early debug log, then the process ends (SIGTERM).
    [[noreturn]] void Halt(const std::string& msg);

    // Nothing when ok; otherwise Halt with "Assertion" (+ ": " + msg).
    void Assert(bool ok, const std::string& msg);

    // The report clock seam: a source replaces the system clock (seconds
    // since the epoch) for every later report; null restores it. Returns the
    // source installed before.
    typedef std::time_t (*ClockSource)();
    ClockSource SetClockSource(ClockSource source);
}
