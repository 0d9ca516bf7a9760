#pragma once
// BenchSupport::OutputWatch waits for the lines of a child's standard output
// and stamps each with the moment it was taken on the steady clock, the clock
// every process of the machine shares (a host prints the moment of its entry
// call on it). The child's own reader thread collects the output, so the
// child never blocks on a full pipe while the benchmark works.
// The benchmark's thread owns it and the process, which must outlive it.

#include "Support/ChildProcess.h"

#include <chrono>
#include <optional>
#include <string>

namespace BenchSupport
{
    class OutputWatch
    {
    public:
        using Clock = std::chrono::steady_clock;
        struct Line
        {
            std::string text;
            Clock::time_point at;
        };

        explicit OutputWatch(TestSupport::ChildProcess& process) : m_process(process) {}

        // The next line not taken yet that contains `part`; empty when none
        // comes in `limit`.
        std::optional<Line> WaitFor(const std::string& part, std::chrono::milliseconds limit);

        // Waits until the process has ended; false when it did not in `limit`.
        bool WaitForEnd(std::chrono::milliseconds limit);

    private:
        TestSupport::ChildProcess& m_process;
    };
}
