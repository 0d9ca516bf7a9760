/*
 * Passes both waits on to the child process object and adds the time stamp to a line found.
 */
#include "Support/OutputWatch.h"

namespace BenchSupport
{
    std::optional<OutputWatch::Line> OutputWatch::WaitFor(const std::string& part, std::chrono::milliseconds limit)
    {
        std::optional<std::string> text = m_process.WaitForLine(TestSupport::Contains(part), part, limit);
        if (!text) return std::nullopt;
        // The clock is read after the wait returns, so the stamp includes this thread's wake-up.
        return Line{std::move(*text), Clock::now()};
    }

    bool OutputWatch::WaitForEnd(std::chrono::milliseconds limit) { return m_process.WaitExit(limit).has_value(); }
}
