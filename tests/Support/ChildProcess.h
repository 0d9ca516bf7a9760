#pragma once
// TestSupport::ChildProcess: a program that a test starts, with its standard
// input and output connected to the test. The test writes lines to it, waits
// for lines of its output, signals it and waits for its end; every wait is
// bounded, and a line or an end that does not come within its limit fails the
// test instead of hanging it.
//
// The program runs in a process group of its own, so that whatever it starts
// in turn (a media application launched by a plug-in, a browser's helpers)
// goes with it: destruction kills the whole group and reaps the program.
// It is started through ChildLaunch (tools/common/launch), so it also ends
// when the test's thread does, a test binary killed by a time-out included.
// The test owns the object; it is made, used and destroyed on one test
// thread, which outlives it. A reader thread of its own collects the output,
// so the program never blocks on a full pipe while the test is busy
// elsewhere.
//
// A ThreadSanitizer finding among the collected lines (with captureStderr)
// fails the test at destruction, with the report: the sanitizer lets the
// program go on after a data race and says so only through its exit code,
// which a program killed at the end of its test never reaches.

#include "Support/WaitUntil.h"

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace TestSupport
{
    struct ChildProcessOptions
    {
        // Variables set for the program on top of the test's own environment.
        std::vector<std::pair<std::string, std::string>> environment;
        // The program's standard error joins its standard output's lines;
        // otherwise it goes to the test's standard error.
        bool captureStderr = false;
    };

    // Which output line a wait is for.
    using LineMatch = std::function<bool(const std::string&)>;
    LineMatch StartsWith(std::string prefix);
    LineMatch Contains(std::string part);

    class ChildProcess
    {
    public:
        // argv[0] is the program's path. Fails the test when it cannot start.
        explicit ChildProcess(std::vector<std::string> argv, ChildProcessOptions options = {});
        ~ChildProcess();

        ChildProcess(const ChildProcess&) = delete;
        ChildProcess& operator=(const ChildProcess&) = delete;

        pid_t Pid() const { return m_pid; }

        // One line to the program's standard input; false (and a failure)
        // when it no longer reads it.
        bool WriteLine(const std::string& line);
        void CloseInput();

        // The next output line after the last one a wait returned that
        // matches (lines in between are passed over); empty, and a failure
        // naming `what`, when none comes within `limit` or the output ends.
        std::optional<std::string> WaitForLine(const LineMatch& match, const std::string& what,
                                               std::chrono::milliseconds limit = kWaitLimit);
        std::optional<std::string> WaitForLine(const std::string& prefix, std::chrono::milliseconds limit = kWaitLimit);

        // Every output line so far, and how many of them match.
        std::vector<std::string> Lines() const;
        std::size_t CountLines(const LineMatch& match) const;

        void Signal(int signal);

        // The exit code, or minus the signal that ended the program; empty,
        // and a failure, when it still runs after `limit`.
        std::optional<int> WaitExit(std::chrono::milliseconds limit = kWaitLimit);

    private:
        void ReadOutput();
        std::string Tail() const;
        void FailOnSanitizerReports() const;

        pid_t m_pid = -1;
        int m_pidFd = -1;
        int m_input = -1;
        int m_output = -1;
        int m_stopReader[2] = {-1, -1};
        std::optional<int> m_exit;

        mutable std::mutex m_mutex;
        std::condition_variable m_changed;
        std::vector<std::string> m_lines;
        std::size_t m_cursor = 0;
        bool m_outputEnded = false;
        std::thread m_reader;
    };
}
