#include "Support/OutputWatch.h"

namespace BenchSupport
{
    namespace
    {
        // How long one read waits before the reader looks at the stop flag.
        constexpr std::chrono::milliseconds c_readSlice{100};
    }

    OutputWatch::OutputWatch(VcHostTest::ChildProcess& process, std::function<bool(const std::string&)> keep)
        : m_process(process), m_keep(std::move(keep)), m_thread([this] { Drain(); })
    {
    }

    OutputWatch::~OutputWatch()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_thread.join();
    }

    std::optional<OutputWatch::Line> OutputWatch::WaitFor(const std::string& part, std::chrono::milliseconds limit)
    {
        const auto deadline = Clock::now() + limit;
        std::unique_lock lock(m_mutex);
        for (;;)
        {
            while (!m_lines.empty())
            {
                Line line = std::move(m_lines.front());
                m_lines.pop_front();
                if (line.text.find(part) != std::string::npos) return line;
            }
            if (m_ended) return std::nullopt;
            if (m_cv.wait_until(lock, deadline) == std::cv_status::timeout && m_lines.empty()) return std::nullopt;
        }
    }

    bool OutputWatch::WaitForEnd(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, limit, [this] { return m_ended; });
    }

    void OutputWatch::Drain()
    {
        for (;;)
        {
            {
                std::lock_guard lock(m_mutex);
                if (m_stop) return;
            }
            const auto start = Clock::now();
            const std::optional<std::string> text = m_process.ReadLine(c_readSlice);
            const auto at = Clock::now();
            std::lock_guard lock(m_mutex);
            if (text && m_keep(*text)) m_lines.push_back({*text, at});
            // A read that gives nothing well before its slice is over met the
            // end of the output (a timed-out read may return up to a
            // millisecond early: its wait is counted in whole milliseconds).
            if (!text && at - start < c_readSlice / 2) m_ended = true;
            m_cv.notify_all();
            if (m_ended) return;
        }
    }
}
