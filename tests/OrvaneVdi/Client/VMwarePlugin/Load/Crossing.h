#pragma once
// LoadTest::JudgeCrossing: the verdict on what became of the messages of a
// burst, read from the lines of the two applications of a road (LoadRoad.h):
// the receiving one reports each message it got ("got <id>", with " bad"
// when its text changed), the sending one each "error" answer it got
// ("error-for <id>"). Every message must arrive once, in order and
// unchanged, or be answered once with an "error" and not arrive; a road
// whose host lost writes may leave up to that many doing neither, each after
// the last one that arrived. IdIn and JudgeCrossing are plain functions of
// their arguments, for any thread; AwaitCrossing waits for the lines on the
// thread of the test that owns the two processes.

#include "Support/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace LoadTest
{
    // The id of a line "<prefix><id>..." when it lies in [first, first + count).
    std::optional<std::int64_t> IdIn(const std::string& line, const std::string& prefix, std::int64_t first,
                                     std::size_t count);

    // What became of the messages of a burst.
    struct Crossing
    {
        std::size_t delivered = 0;
        std::size_t answered = 0;  // with an "error"
        std::size_t neither = 0;
    };

    // The verdict on the `count` messages from `first` on, given the lines
    // of the application they went to and of the one that sent them; at most
    // `lost` may neither arrive nor be answered. `crossing` receives the
    // figures whatever the verdict.
    testing::AssertionResult JudgeCrossing(const std::vector<std::string>& toLines,
                                           const std::vector<std::string>& fromLines, std::int64_t first,
                                           std::size_t count, std::size_t lost, Crossing& crossing);

    // One application of a crossing: the process whose output lines tell
    // what became of the messages, and its name for a failure's message.
    struct CrossingEnd
    {
        std::string name;
        const TestSupport::ChildProcess& process;
    };

    // Waits until each of the `count` messages from `first` on has either
    // arrived at `to` or been answered with an "error" at `from` (giving up
    // when nothing changes for `idle`, or for a few seconds once at most
    // `lost` are missing), then on until no outcome came for a few seconds,
    // so that a late second one of a message is seen, and judges them
    // (JudgeCrossing); a failure's message ends with both applications'
    // last lines.
    testing::AssertionResult AwaitCrossing(const CrossingEnd& from, const CrossingEnd& to, std::int64_t first,
                                           std::size_t count, std::size_t lost, Crossing& crossing,
                                           std::chrono::milliseconds idle);
}
