#pragma once
// OrvaneVdi::TranspTest::Session: the record of one connection of the
// throughput test (its begin and end on the local wall clock, and the
// statistics of the packets received and sent, each counted with its whole
// length), and its one-line summary:
//
//   14:03:07; lasts 00:00:30; send packs 1000, total 507.8Kbytes, speed 16.9Kbytes/sec; recv (none)
//
// The elapsed time is shown as a time of day, so it wraps at 24 hours; a
// negative one (the clock set back) shows as 0, and a session shorter than
// 1 ms shows no speed.
//
// The local clock is read through LocalNow, whose source a test may replace
// (SetLocalClock; an empty function restores the system clock). The source
// is process-wide and set while no test object runs.
//
// A plain value, copied into the test's list of closed sessions.

#include "Utils/StatisticElement.h"

#include <QDateTime>

#include <functional>
#include <string>

namespace OrvaneVdi::TranspTest
{
    QDateTime LocalNow();
    void SetLocalClock(const std::function<QDateTime()>& source);

    struct Session
    {
        Session();

        // Fatal "m_begin.isValid()" without a begin. The end is m_end when
        // set, else the current time.
        std::wstring ToString() const;

        QDateTime m_begin;
        QDateTime m_end;
        Utils::StatisticElementInt m_recv;
        Utils::StatisticElementInt m_sent;
    };
}
