// The one-line summary of a throughput-test session: its begin, how long it
// lasts (as a time of day, wrapping at 24 hours), and each direction's
// packets, total and speed, with the edge cases of the elapsed time.

#include "OrvaneVdi/TranspTest/TranspSession.h"

#include "Utils/StringUtils.h"

#include <gtest/gtest.h>

namespace
{
    using OrvaneVdi::TranspTest::Session;

    const QDateTime c_begin(QDate(2026, 3, 1), QTime(14, 3, 7));

    Session Make(qint64 elapsedMs, int sentPacks, int recvPacks, int size)
    {
        Session s;
        s.m_begin = c_begin;
        s.m_end = c_begin.addMSecs(elapsedMs);
        for (int i = 0; i < sentPacks; ++i) s.m_sent.Add(size);
        for (int i = 0; i < recvPacks; ++i) s.m_recv.Add(size);
        return s;
    }
}

TEST(TranspSessionTests, SummaryLine)
{
    struct Case
    {
        std::string name;
        Session session;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"the status line of 1000 packets each way in 30 s", Make(30000, 1000, 1000, 520),
         "14:03:07; lasts 00:00:30; send packs 1000, total 507.8Kbytes, speed 16.9Kbytes/sec; "
         "recv packs 1000, total 507.8Kbytes, speed 16.9Kbytes/sec"},
        {"nothing received", Make(2000, 8, 0, 520),
         "14:03:07; lasts 00:00:02; send packs 8, total 4.1Kbytes, speed 2.0Kbytes/sec; recv (none)"},
        {"below 1024 bytes, plain numbers", Make(1000, 1, 1, 8),
         "14:03:07; lasts 00:00:01; send packs 1, total 8bytes, speed 8bytes/sec; recv packs 1, total 8bytes, "
         "speed 8bytes/sec"},
        {"no time elapsed: no speed", Make(0, 2, 1, 520),
         "14:03:07; lasts 00:00:00; send packs 2, total 1.0Kbytes; recv packs 1, total 520bytes"},
        {"the clock set back: 0 and no speed", Make(-5000, 2, 0, 520),
         "14:03:07; lasts 00:00:00; send packs 2, total 1.0Kbytes; recv (none)"},
        {"more than 24 hours wrap", Make((25LL * 3600 + 2) * 1000, 1, 0, 8),
         "14:03:07; lasts 01:00:02; send packs 1, total 8bytes, speed 0bytes/sec; recv (none)"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Utils::WstringToUtf8(c.session.ToString()), c.line) << c.name;
    }
}

// An open session (no end) lasts until now, read through the clock seam.
TEST(TranspSessionTests, AnOpenSessionLastsUntilNow)
{
    Session s;
    s.m_begin = c_begin;
    s.m_sent.Add(520);
    OrvaneVdi::TranspTest::SetLocalClock([] { return c_begin.addSecs(61); });
    const std::string line = Utils::WstringToUtf8(s.ToString());
    OrvaneVdi::TranspTest::SetLocalClock({});
    EXPECT_EQ(line, "14:03:07; lasts 00:01:01; send packs 1, total 520bytes, speed 8bytes/sec; recv (none)");
}
