// ptime bridges: strftime-like output in both widths, special values, HTTP
// dates, conversion to QDateTime, and the UTC offset under fixed time zones,
// computed from one instant.

#include "Utils/PosixDateTime.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace
{
    namespace pt = boost::posix_time;
    using boost::gregorian::date;

    // Sets TZ for the test's lifetime and restores the old value (or its
    // absence) afterwards.
    class TimeZoneTest : public testing::Test
    {
    protected:
        // The value is copied into a string because a later setenv may invalidate the pointer that
        // getenv returned.
        void SetUp() override
        {
            if (const char* old = std::getenv("TZ")) m_old = old;
        }

        void TearDown() override
        {
            // An unset TZ and an empty one are different settings, so absence is restored with
            // unsetenv and not with an empty value.
            if (m_old)
                setenv("TZ", m_old->c_str(), 1);
            else
                unsetenv("TZ");
            tzset();
        }

        // The order matters: tzset reads TZ, and localtime_r is not required to read it again by
        // itself, so a bare setenv could leave the former zone in force.
        static void UseZone(const char* tz)
        {
            setenv("TZ", tz, 1);
            tzset();
        }

    private:
        std::optional<std::string> m_old;
    };

    // A Tuesday, with one-digit month, day, minute and second, so that missing zero padding would
    // show in the expected texts.
    const pt::ptime c_sample(date(2024, 3, 5), pt::hours(14) + pt::minutes(7) + pt::seconds(9));

    TEST(PosixDtFormat, NarrowAndWidePatterns)
    {
        EXPECT_EQ(Utils::PosixDtFormat(std::string("%Y-%m-%d %H:%M:%S"), c_sample), "2024-03-05 14:07:09");
        EXPECT_EQ(Utils::PosixDtFormat(std::wstring(L"%y%m%d-%H%M%S"), c_sample), L"240305-140709");
        EXPECT_EQ(Utils::PosixDtFormat(std::string("%d %b, %A"), c_sample), "05 Mar, Tuesday");
        EXPECT_EQ(Utils::PosixDtFormat(std::string("no letters"), c_sample), "no letters");
    }

    TEST(PosixDtFormat, SpecialValuesGiveEmptyText)
    {
        // These values have no calendar fields to print; both widths answer with an empty string
        // and no exception.
        for (const pt::ptime& special :
             {pt::ptime(pt::not_a_date_time), pt::ptime(pt::pos_infin), pt::ptime(pt::neg_infin)})
        {
            EXPECT_EQ(Utils::PosixDtFormat(std::string("%Y"), special), "");
            EXPECT_EQ(Utils::PosixDtFormat(std::wstring(L"%Y"), special), L"");
        }
    }

    TEST(FromHttpDate, OnlyTheRfc1123Form)
    {
        const pt::ptime nadt(pt::not_a_date_time);
        const pt::ptime sample(date(1994, 11, 6), pt::hours(8) + pt::minutes(49) + pt::seconds(37));
        struct Case { const wchar_t* text; pt::ptime expected; };
        // A malformed text gives not_a_date_time and no exception. The day is checked against the
        // month and year: 29 Feb passes in the leap year 2024, 31 Feb does not. The weekday part
        // has to be there, as the case without it shows.
        const Case cases[] = {
            {L"Sun, 06 Nov 1994 08:49:37 GMT", sample},
            {L"Thu, 29 Feb 2024 23:59:59 GMT", pt::ptime(date(2024, 2, 29), pt::hours(23) + pt::minutes(59) + pt::seconds(59))},
            {L"", nadt},
            {L"Sunday, 06-Nov-94 08:49:37 GMT", nadt},     // RFC 850
            {L"Sun Nov  6 08:49:37 1994", nadt},           // asctime
            {L"06 Nov 1994 08:49:37 GMT", nadt},
            {L"Sun, 06 Xyz 1994 08:49:37 GMT", nadt},
            {L"Sun, 31 Feb 1994 08:49:37 GMT", nadt},
            {L"Sun, 06 Nov 1994", pt::ptime(date(1994, 11, 6))},   // the library reads a missing time as midnight
            {L"\u0412\u0441, 06 Nov 1994 08:49:37 GMT", nadt},
        };
        for (const Case& c : cases)
        {
            // The length stands in for the text, because a narrow stream does not print wide
            // strings. Several cases have 29 characters, so it only narrows the search.
            EXPECT_EQ(Utils::PosixDateTime::FromHttpDate(c.text), c.expected) << std::wstring(c.text).size();
        }
    }

    TEST(ToQt, FieldsAsTheyAreInLocalTime)
    {
        // The microseconds are cut to 999 milliseconds. Rounding up would carry through every
        // field and turn the result into midnight of 1 March.
        const pt::ptime t(date(2024, 2, 29), pt::hours(23) + pt::minutes(59) + pt::seconds(59) + pt::microseconds(999999));
        const QDateTime q = Utils::PosixDateTime::ToQt(t);
        EXPECT_EQ(q.date(), QDate(2024, 2, 29));
        EXPECT_EQ(q.time(), QTime(23, 59, 59, 999));
        EXPECT_EQ(q.timeSpec(), Qt::LocalTime);

        // Only not_a_date_time maps to a null QDateTime; the infinities throw, so a caller that
        // may hold one has to test for it first.
        EXPECT_TRUE(Utils::PosixDateTime::ToQt(pt::ptime(pt::not_a_date_time)).isNull());
        EXPECT_THROW(Utils::PosixDateTime::ToQt(pt::ptime(pt::pos_infin)), boost::gregorian::bad_year);
        EXPECT_THROW(Utils::PosixDateTime::ToQt(pt::ptime(pt::neg_infin)), boost::gregorian::bad_year);
    }

    TEST_F(TimeZoneTest, ToQtDoesNotConvertZones)
    {
        // In this zone, five hours behind UTC, reading the ptime as UTC would give 09:07:09 and
        // not 14:07:09.
        UseZone("EST5");
        const QDateTime q = Utils::PosixDateTime::ToQt(c_sample);
        EXPECT_EQ(q.time(), QTime(14, 7, 9));
    }

    TEST_F(TimeZoneTest, OffsetStringOfFixedZones)
    {
        struct Case { const char* tz; const char* expected; };
        // POSIX zone strings state what is added to local time to get UTC, so their sign is the
        // reverse of the expected one: "EET-2" is two hours ahead, "+02:00". None of them has a
        // daylight saving rule, so the results do not depend on the day of the run.
        const Case cases[] = {
            {"UTC0", "+00:00"},
            {"EET-2", "+02:00"},
            {"EST5", "-05:00"},
            {"IST-5:30", "+05:30"},
            {"NST3:30", "-03:30"},
            {"XYZ-14", "+14:00"},
        };
        for (const Case& c : cases)
        {
            UseZone(c.tz);
            EXPECT_EQ(Utils::PosixDateTime::GetUtcOffsetString(), c.expected) << c.tz;
            // Stray seconds would appear if local time and UTC were taken from two clock readings
            // with a tick between them.
            EXPECT_EQ(Utils::PosixDateTime::GetUtcOffset().seconds(), 0) << c.tz;
        }
    }

    TEST_F(TimeZoneTest, OffsetAtOneInstantFollowsDaylightSaving)
    {
        // Central Europe: summer time from 01:00 UTC on the last Sunday of March.
        UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
        // The rule M3.5.0 means the last Sunday of March at the default 02:00 local time, which is
        // 01:00 UTC in a zone one hour ahead. The argument of GetUtcOffset is such a UTC instant.
        const pt::ptime switchAt(date(2024, 3, 31), pt::hours(1));
        EXPECT_EQ(Utils::PosixDateTime::GetUtcOffset(switchAt - pt::seconds(1)), pt::hours(1));
        EXPECT_EQ(Utils::PosixDateTime::GetUtcOffset(switchAt), pt::hours(2));
        // In autumn "/3" means 03:00 summer time, again 01:00 UTC, so the last second before it
        // still has two hours.
        EXPECT_EQ(Utils::PosixDateTime::GetUtcOffset(pt::ptime(date(2024, 10, 27), pt::hours(1)) - pt::seconds(1)),
                  pt::hours(2));
        EXPECT_EQ(Utils::PosixDateTime::GetUtcOffset(pt::ptime(date(2024, 10, 27), pt::hours(1))), pt::hours(1));

        // Every second around the switch is a whole number of hours.
        for (int s = -3; s <= 3; ++s)
        {
            // Steps -3 to -1 lie in winter time and 0 to 3 in summer time, so the loop crosses the
            // jump from one hour to two.
            const pt::time_duration offset = Utils::PosixDateTime::GetUtcOffset(switchAt + pt::seconds(s));
            EXPECT_EQ(offset.minutes(), 0);
            EXPECT_EQ(offset.seconds(), 0);
        }
    }
}
