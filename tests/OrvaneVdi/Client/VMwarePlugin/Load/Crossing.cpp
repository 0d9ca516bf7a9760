/*
 * Turns the output lines of two applications into a verdict on one burst of messages. IdIn picks
 * out the lines that belong to the burst, JudgeCrossing tallies arrivals and errors per message
 * and looks for broken rules, and AwaitCrossing first waits for the outcomes to stop coming, then
 * hands both processes' lines to JudgeCrossing. Nothing is kept between calls: the lines are read
 * afresh each time, and the id range keeps earlier bursts out of the tally.
 */
#include "Crossing.h"

#include "Support/WaitUntil.h"

#include <algorithm>

namespace LoadTest
{
    namespace
    {
        std::string Tail(const TestSupport::ChildProcess& process)
        {
            // At most 15 lines of up to 300 characters each are kept, so 40 lines start at index
            // 25. The size test comes before the subtraction because an unsigned 10 - 15 would
            // wrap to a huge index.
            const std::vector<std::string> lines = process.Lines();
            std::string tail;
            for (std::size_t i = lines.size() > 15 ? lines.size() - 15 : 0; i < lines.size(); ++i)
                tail += "  " + lines[i].substr(0, 300) + "\n";
            return tail;
        }
    }

    std::optional<std::int64_t> IdIn(const std::string& line, const std::string& prefix, std::int64_t first,
                                     std::size_t count)
    {
        // The prefix must open the line. Digits are then read up to the first other character, so
        // "got 101 bad" still gives 101, and with `first` 100 and `count` 3 the ids 99 and 103 are
        // turned away.
        if (line.rfind(prefix, 0) != 0) return std::nullopt;
        std::int64_t id = 0;
        std::size_t i = prefix.size();
        if (i == line.size()) return std::nullopt;
        for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) id = id * 10 + (line[i] - '0');
        if (id < first || id >= first + std::int64_t(count)) return std::nullopt;
        return id;
    }

    testing::AssertionResult JudgeCrossing(const std::vector<std::string>& toLines,
                                           const std::vector<std::string>& fromLines, std::int64_t first,
                                           std::size_t count, std::size_t lost, Crossing& crossing)
    {
        std::vector<int> arrived(count, 0);
        std::vector<int> answered(count, 0);
        // Starting one below the range means the first arrival is never out of order, and that
        // with no arrival at all no missing message can count as lying before one.
        std::int64_t last = first - 1;
        std::size_t bad = 0;
        std::size_t reordered = 0;
        for (const std::string& line : toLines)
        {
            const std::optional<std::int64_t> id = IdIn(line, "got ", first, count);
            if (!id) continue;
            ++arrived[std::size_t(*id - first)];
            bad += line.find(" bad") != std::string::npos ? 1 : 0;
            // `last` stays the highest id so far: 101 then 100 counts one reordering and leaves it
            // at 101. A repeat counts here as well, but is reported as a double outcome first.
            reordered += *id <= last ? 1 : 0;
            last = std::max(last, *id);
        }
        for (const std::string& line : fromLines)
        {
            if (const std::optional<std::int64_t> id = IdIn(line, "error-for ", first, count))
                ++answered[std::size_t(*id - first)];
        }
        // The figures are complete before the first return below, so the caller can use them after
        // a failure too. A message that both arrived and was answered counts in both figures.
        crossing = {};
        std::optional<std::int64_t> twice;          // more than one outcome: arrivals and errors together
        std::optional<std::int64_t> firstMissing;   // neither arrived nor got an error
        for (std::size_t i = 0; i < count; ++i)
        {
            const std::int64_t id = first + std::int64_t(i);
            crossing.answered += answered[i] > 0 ? 1 : 0;
            crossing.delivered += arrived[i] > 0 ? 1 : 0;
            crossing.neither += answered[i] > 0 || arrived[i] > 0 ? 0 : 1;
            if (!twice && arrived[i] + answered[i] > 1) twice = id;
            if (!firstMissing && answered[i] == 0 && arrived[i] == 0) firstMissing = id;
        }
        if (twice)
        {
            const std::size_t i = std::size_t(*twice - first);
            return testing::AssertionFailure() << "message " << *twice << " arrived " << arrived[i]
                                               << " times and got " << answered[i] << " errors";
        }
        // Such a gap fails whatever `lost` allows, since only messages after the last arrival may
        // go missing.
        if (firstMissing && *firstMissing < last)
        {
            return testing::AssertionFailure() << "message " << *firstMissing
                                               << " arrived 0 times and got no error, and " << last
                                               << " after it arrived";
        }
        // `firstMissing` is set here, as `neither` is above zero. With 4 messages, 2 lost writes
        // and only the first arrived, 3 > 2 fails.
        if (crossing.neither > lost)
        {
            return testing::AssertionFailure() << "message " << *firstMissing << " arrived 0 times, one of "
                                               << crossing.neither << " that neither arrived nor got an error, where "
                                               << "the host lost " << lost << " writes";
        }
        if (bad > 0 || reordered > 0)
            return testing::AssertionFailure() << bad << " texts changed, " << reordered << " out of order";
        return testing::AssertionSuccess() << crossing.delivered << " arrived, " << crossing.answered
                                           << " answered with an error, " << crossing.neither << " neither";
    }

    testing::AssertionResult AwaitCrossing(const CrossingEnd& from, const CrossingEnd& to, std::int64_t first,
                                           std::size_t count, std::size_t lost, Crossing& crossing,
                                           std::chrono::milliseconds idle)
    {
        // A message still on its way to `to` comes within this once the
        // ones before it came.
        constexpr std::chrono::milliseconds c_lastArrivals = std::chrono::seconds(3);
        const auto isGot = [&](const std::string& l) { return IdIn(l, "got ", first, count).has_value(); };
        const auto isError = [&](const std::string& l) { return IdIn(l, "error-for ", first, count).has_value(); };
        // Lines are counted, not distinct messages, so a repeat raises the sum and can end the
        // loop below.
        const auto outcomes = [&] { return to.process.CountLines(isGot) + from.process.CountLines(isError); };
        // Every outcome, or no change for `idle` (for the last arrivals once
        // the ones missing may all have been lost). Then on while outcomes
        // keep coming within c_lastArrivals: a second arrival or answer of a
        // message comes as late as a first one, and more outcomes than
        // messages fail the verdict already.
        std::size_t seen = 0;
        for (std::size_t now = 0; seen <= count; seen = now)
        {
            // With 4 messages and 2 lost writes, the wait shortens from the second outcome on.
            // Each new outcome starts a fresh wait.
            const bool mayAllBeLost = seen + lost >= count;
            if (!TestSupport::WaitUntil([&] { return (now = outcomes()) != seen; },
                                        mayAllBeLost ? std::min(idle, c_lastArrivals) : idle))
                break;
        }

        const testing::AssertionResult verdict =
            JudgeCrossing(to.process.Lines(), from.process.Lines(), first, count, lost, crossing);
        if (verdict) return verdict;
        return testing::AssertionFailure() << verdict.message() << "; " << seen << " outcomes of " << count
                                           << " messages from " << from.name << " when the wait ended\n"
                                           << from.name << "'s last lines:\n"
                                           << Tail(from.process) << to.name << "'s last lines:\n"
                                           << Tail(to.process);
    }
}
