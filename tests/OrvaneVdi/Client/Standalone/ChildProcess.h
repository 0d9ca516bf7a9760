#pragma once
// StandaloneTest::ChildProcess: a program that a scenario starts: its
// standard input is /dev/null, its standard output is read line by line into
// a journal on a thread of its own, its standard error is the test's (or
// joins the output). It is
// killed (if still running) and reaped on destruction; the reading ends
// then too, even while a grandchild still holds the output open. Every wait
// is bounded by the tests' wait limit.

#include "Support/Journal.h"

#include <string>
#include <thread>
#include <vector>

namespace StandaloneTest
{
    class ChildProcess
    {
    public:
        // argv[0] is the program's path; env holds "NAME=value" entries
        // added to (or replacing those of) the test's environment. With
        // withStderr its standard error joins its output.
        explicit ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                              bool withStderr = false);
        ~ChildProcess();

        ChildProcess(const ChildProcess&) = delete;
        ChildProcess& operator=(const ChildProcess&) = delete;

        // The index of the n-th output line (from 1) holding `part`; -1 when
        // it has not come within the wait limit.
        int WaitLine(const std::string& part, int n = 1) const;
        // The text after `prefix` on the first output line that starts with it
        // ("" after the wait limit).
        std::string WaitValue(const std::string& prefix) const;

        void Signal(int signal) const;
        // Waits for the end; its exit code, or -1 when a signal ended it or
        // it still ran at the wait limit (it is then killed).
        int WaitExit();

        TestSupport::Journal lines;

    private:
        void ReadOutput();

        int m_pid = -1;
        int m_stdout = -1;
        int m_stopReading[2] = {-1, -1};  // the reader ends when this pipe is written
        std::thread m_reader;
    };
}
