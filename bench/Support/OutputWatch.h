#pragma once
// BenchSupport::OutputWatch reads a child's standard output on a thread of its
// own, so that the child never blocks on a full pipe (a plug-in logging every
// message to the console) while the benchmark's thread does other work, and
// keeps the lines the reader asks for, each stamped with the moment it was
// read on the steady clock, the clock every process of the machine shares.
// The benchmark's thread owns it and the process, which must outlive it;
// WaitFor is for that thread only.

#include "ChildProcess.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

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

        // Lines for which `keep` is true are kept for WaitFor; the rest go.
        OutputWatch(VcHostTest::ChildProcess& process, std::function<bool(const std::string&)> keep);
        ~OutputWatch();

        // The first kept line not taken yet that contains `part`; the kept
        // lines before it are dropped. Empty when none comes in `limit` or
        // the output ends first.
        std::optional<Line> WaitFor(const std::string& part, std::chrono::milliseconds limit);

        // Waits until the output ends (the process closed it or ended);
        // false when it did not in `limit`.
        bool WaitForEnd(std::chrono::milliseconds limit);

    private:
        void Drain();

        VcHostTest::ChildProcess& m_process;
        const std::function<bool(const std::string&)> m_keep;
        std::mutex m_mutex;
        std::condition_variable m_cv;
        std::deque<Line> m_lines;
        bool m_ended = false;
        bool m_stop = false;
        std::thread m_thread;
    };
}
