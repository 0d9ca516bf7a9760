// Calendar values: the letter patterns in both directions, validity and the
// out-of-range exceptions, day and millisecond arithmetic across month, year
// and midnight boundaries, comparison with null values, day numbers, and the
// fatal asserts of null values.

#include "Utils/UtilsDateTime.h"

#include "Support/DeathTest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

namespace
{
    using Utils::Date;
    using Utils::DateTime;
    using Utils::Time;

    // Fixed-width patterns that show every field, so two different values cannot give the same
    // text in a failed comparison.
    const std::string c_fullTime = "HH:mm:ss.zzz";
    const std::string c_fullDate = "yyyy-MM-dd";

    // Null is tested first because ToString on a null value ends the process. The word "null" lets
    // the tables below list failed parses next to good values.
    std::string Show(const Time& t)
    {
        return t.IsNull() ? "null" : t.ToString(c_fullTime);
    }

    std::string Show(const Date& d)
    {
        return d.IsNull() ? "null" : d.ToString(c_fullDate);
    }

    // Runs fn, expecting TError; returns its message and the function that raised it.
    template<class TError>
    std::pair<std::string, std::string> Raised(const std::function<void()>& fn)
    {
        // Only TError is caught. An exception of another type leaves this function and fails the
        // test that called it.
        try
        {
            fn();
        }
        catch (const TError& e)
        {
            return {std::string(e.Msg().begin(), e.Msg().end()), e.GetLocation().function};
        }
        // Marks the test as failed but lets it go on; the empty pair then normally fails the
        // caller's comparison as well.
        ADD_FAILURE() << "nothing was thrown";
        return {};
    }

    TEST(TimeToString, LetterPatterns)
    {
        struct Case { Time time; const char* format; const char* expected; };
        // A marker turns "h" into a 12-hour field by taking 12 off hours above 12, so 13 gives 1,
        // noon stays 12 and the hour after midnight stays 0. "H" ignores the marker, and "h"
        // without one counts to 23. The marker's letter case in the pattern sets the case of the
        // output.
        const Case cases[] = {
            {Time(9, 5, 3, 7), "hh:mm:ss.zzz", "09:05:03.007"},
            {Time(9, 5, 3, 7), "h:m:s.z", "9:5:3.7"},
            {Time(0, 15, 0, 0), "h:mm AP", "0:15 AM"},
            {Time(12, 0, 0, 0), "h:mm AP", "12:00 PM"},
            {Time(13, 5, 0, 0), "h:mm AP", "1:05 PM"},
            {Time(13, 5, 0, 0), "H:mm ap", "13:05 pm"},
            {Time(11, 59, 0, 0), "hh:mm ap", "11:59 am"},
            {Time(23, 0, 0, 0), "hh'AP'", "11AP"},              // the scan sees the quoted marker
            {Time(13, 0, 0, 0), "h 'AP'", "1 AP"},
            {Time(13, 5, 0, 0), "Hh AP", "131 PM"},              // "H" then "h"
            {Time(13, 5, 0, 0), "hhmm", "1305"},
            {Time(8, 0, 0, 0), "'h'h 'it''s'", "h8 its"},        // two quotes in a row give nothing
            {Time(8, 0, 0, 0), "H 'open", "8 open"},             // an open quote runs to the end
            {Time(8, 0, 0, 0), "H-x-Q", "8-x-Q"},
            {Time(1, 2, 3, 40), "zzz/z", "040/40"},
            {Time(1, 2, 3, 4), "", ""},
        };
        for (const Case& c : cases)
        {
            EXPECT_EQ(c.time.ToString(c.format), c.expected) << "format '" << c.format << "'";
        }
    }

    TEST(TimeToString, UnsupportedRunThrowsWithTheRunFromItsFieldHelper)
    {
        struct Case { const char* format; const char* message; const char* helper; };
        // Hours and minutes take one or two letters and milliseconds one or three when writing.
        // The hour run is reported in lower case, so "HHH" gives "hhh".
        const Case cases[] = {
            {"zz", "zz", "MSecToString"},
            {"zzzz", "zzzz", "MSecToString"},
            {"HHH", "hhh", "HourToString"},
            {"hhhh", "hhhh", "HourToString"},
            {"mmm", "mmm", "MinuteToString"},
            {"H:sss", "sss", "SecToString"},
        };
        for (const Case& c : cases)
        {
            const auto [message, function] =
                Raised<Time::InvalidTimeFormat>([&] { Time(1, 2, 3, 4).ToString(c.format); });
            EXPECT_EQ(message, c.message) << c.format;
            // Looks for the helper's name inside the recorded function text, which may hold more
            // than the bare name.
            EXPECT_NE(function.find(c.helper), std::string::npos) << function;
        }
    }

    TEST(DateToString, LetterPatterns)
    {
        struct Case { Date date; const char* format; const char* expected; };
        // "yy" writes the last two digits and "yyyy" pads to four, so year 5 gives "05" and
        // "0005". Letters that belong to time patterns are copied as plain text, including "AP".
        const Case cases[] = {
            {Date(2024, 3, 5), "d.M.yyyy", "5.3.2024"},
            {Date(2024, 3, 5), "dd MMM yy", "05 Mar 24"},
            {Date(2024, 3, 5), "MMMM", "March"},
            {Date(2024, 12, 31), "dd/MM/yyyy", "31/12/2024"},
            {Date(2024, 9, 1), "MMM MMMM", "Sep September"},
            {Date(5, 1, 1), "yy|yyyy", "05|0005"},
            {Date(2024, 3, 5), "'d' d 'M", "d 5 M"},
            {Date(2024, 3, 5), "h:m AP", "h:m AP"},
        };
        for (const Case& c : cases)
        {
            EXPECT_EQ(c.date.ToString(c.format), c.expected) << "format '" << c.format << "'";
        }
    }

    TEST(DateToString, UnsupportedRunThrowsWithTheRun)
    {
        // Each run has a length that no date field accepts, and the message must be that run
        // unchanged.
        for (const char* run : {"y", "yyy", "yyyyy", "ddd", "MMMMM"})
        {
            EXPECT_EQ(Raised<Date::InvalidDateFormat>([&] { Date(2024, 3, 5).ToString(run); }).first, run);
        }
    }

    TEST(TimeFromString, Patterns)
    {
        struct Case { const char* text; const char* format; const char* expected; };
        // One letter refuses a leading zero, though a plain "0" is fine; two letters take one or
        // two digits. Milliseconds are a number, not a fraction, so ".5" means 5 ms. PM adds 12 to
        // hours below 12, so 11:30 PM becomes 23:30 while 12:00 PM stays at noon. Midnight is
        // written as hour 0 with AM, matching ToString, and 12:30 AM is refused. Empty text gives
        // null even for an empty pattern.
        const Case cases[] = {
            {"7:5", "h:m", "07:05:00.000"},
            {"07:05", "h:m", "null"},                  // a zero in front under one letter
            {"07:05", "hh:mm", "07:05:00.000"},
            {"7:5", "hh:mm", "07:05:00.000"},
            {"0:0", "h:m", "00:00:00.000"},
            {"123", "hh", "null"},                     // more digits than the field takes
            {"", "hh", "null"},
            {"", "", "null"},
            {"x", "", "00:00:00.000"},
            {"12:30 AM", "hh:mm AP", "null"},
            {"11:30 PM", "hh:mm AP", "23:30:00.000"},
            {"11:30 pm", "hh:mm AP", "23:30:00.000"},
            {"11:30 Pm", "hh:mm AP", "11:30:00.000"},   // exact case only
            {"12:00 PM", "h:mm ap", "12:00:00.000"},
            {"0:15 AM", "h:mm AP", "00:15:00.000"},
            {"23:30 AM", "HH:mm AP", "23:30:00.000"},   // 24-hour field: the marker is ignored
            {"10:20:30.5", "H:m:s.z", "10:20:30.005"},
            {"10:20:30.05", "H:m:s.zz", "10:20:30.005"},
            {"10:20:30.050", "H:m:s.zzz", "10:20:30.050"},
            {"10-20", "HH:mm", "10:20:00.000"},          // separators are not compared
            {"at 10", "'at' HH", "10:00:00.000"},        // quoted text is skipped by its length
            {"10:2x", "HH:mm", "10:02:00.000"},          // text after the last field is ignored
            {"10:", "HH:mm", "null"},
        };
        for (const Case& c : cases)
        {
            EXPECT_EQ(Show(Time::FromString(c.text, c.format)), c.expected)
                << "'" << c.text << "' with '" << c.format << "'";
        }
    }

    TEST(TimeFromString, FailuresThatThrow)
    {
        // Digits that fit the pattern but make no real time throw, while text that does not fit
        // gives null. Callers have to handle both outcomes.
        EXPECT_THROW(Time::FromString("25:00", "HH:mm"), Time::BadTime);
        EXPECT_THROW(Time::FromString("10:60", "HH:mm"), Time::BadTime);
        EXPECT_THROW(Time::FromString("12:00", "H:mmm"), Time::InvalidTimeFormat);
        // The marker needs two more characters of text, so text that ends earlier throws
        // std::out_of_range instead of giving null.
        EXPECT_THROW(Time::FromString("10", "hhAP"), std::out_of_range);
        EXPECT_THROW(Time::FromString("10A", "hhAP"), std::out_of_range);

        // The form that returns a bool does not catch this either; false covers only text that
        // does not fit.
        Time out(1, 1, 1, 1);
        EXPECT_THROW(Time::FromString("10", "hhAP", out), std::out_of_range);
        EXPECT_EQ(Raised<Time::InvalidTimeFormat>([] { Time::FromString("1", "hhh"); }).first, "hhh");
        EXPECT_EQ(Raised<Time::InvalidTimeFormat>([] { Time::FromString("1", "zzzz"); }).second.find("MSecFromString") !=
                      std::string::npos,
                  true);
    }

    TEST(TimeFromString, ThreeArgumentFormReportsValidity)
    {
        Time out;
        EXPECT_TRUE(Time::FromString("9:30", "H:mm", out));
        EXPECT_EQ(Show(out), "09:30:00.000");
        // The failed parse overwrites the 09:30 left by the previous call, so the output must not
        // be relied on after false.
        EXPECT_FALSE(Time::FromString("09:30", "H:mm", out));
        EXPECT_TRUE(out.IsNull());
    }

    TEST(DateFromString, Patterns)
    {
        struct Case { const char* text; const char* format; const char* expected; };
        // "yy" keeps only the last two digits and splits the centuries at 50: 49 gives 2049, 50
        // gives 1950, and 123 becomes 23 and then 2023. The lower limit of 1900 belongs to parsing
        // only; the constructor accepts earlier years. Quoted text is skipped by its length
        // without being compared, so 'xx' passes over "on".
        const Case cases[] = {
            {"29.02.2024", "dd.MM.yyyy", "2024-02-29"},
            {"1.1.49", "d.M.yy", "2049-01-01"},
            {"1.1.50", "d.M.yy", "1950-01-01"},
            {"1.1.123", "d.M.yy", "2023-01-01"},       // "yy" reads up to four digits
            {"1.1.05", "d.M.yy", "2005-01-01"},
            {"5", "d", "1900-01-05"},                  // fields not in the pattern keep their defaults
            {"x", "", "1900-01-01"},
            {"", "d", "null"},
            {"05.3.2024", "d.M.yyyy", "null"},
            {"5.3.1899", "d.M.yyyy", "null"},          // before 1900
            {"5.3.12345", "d.M.yyyy", "null"},
            {"5/3/2024", "d.M.yyyy", "2024-03-05"},
            {"on 5.3.2024", "'xx' d.M.yyyy", "2024-03-05"},
        };
        for (const Case& c : cases)
        {
            EXPECT_EQ(Show(Date::FromString(c.text, c.format)), c.expected)
                << "'" << c.text << "' with '" << c.format << "'";
        }
    }

    TEST(DateFromString, FailuresThatThrow)
    {
        // The day is checked against the month and the leap year after all fields are read, and an
        // impossible date throws instead of giving null.
        EXPECT_THROW(Date::FromString("29.02.2023", "dd.MM.yyyy"), Date::BadDate);
        EXPECT_THROW(Date::FromString("31.04.2024", "dd.MM.yyyy"), Date::BadDate);
        EXPECT_THROW(Date::FromString("1.13.2024", "d.M.yyyy"), Date::BadDate);
        EXPECT_THROW(Date::FromString("0.1.2024", "d.M.yyyy"), Date::BadDate);
        // Month names can be written by ToString but not read back.
        EXPECT_EQ(Raised<Date::InvalidDateFormat>([] { Date::FromString("Mar", "MMM"); }).first, "MMM");
        EXPECT_EQ(Raised<Date::InvalidDateFormat>([] { Date::FromString("2024", "y"); }).first, "y");

        Date out;
        EXPECT_TRUE(Date::FromString("1.2.2003", "d.M.yyyy", out));
        EXPECT_EQ(Show(out), "2003-02-01");
        // A short year under "yyyy" is refused with false, not taken as 2003.
        EXPECT_FALSE(Date::FromString("1.2.03", "d.M.yyyy", out));
    }

    TEST(CalendarValues, CheckingConstructorsAndValidity)
    {
        struct TimeCase { int h, m, s, ms; bool valid; };
        // Holds the highest and lowest valid times, then each field one step past its limit while
        // the others are zero.
        const TimeCase times[] = {
            {23, 59, 59, 999, true}, {0, 0, 0, 0, true}, {24, 0, 0, 0, false},
            {0, 60, 0, 0, false},    {0, 0, 60, 0, false}, {0, 0, 0, 1000, false},
        };
        for (const TimeCase& c : times)
        {
            // The value is built inside a lambda because the constructor itself throws, and Raised
            // has to be the one running it.
            auto make = [&] { return Time(Platform::byte(c.h), Platform::byte(c.m), Platform::byte(c.s), Platform::word(c.ms)); };
            if (c.valid)
                EXPECT_TRUE(make().IsValid());
            else
                EXPECT_EQ(Raised<Time::BadTime>(make).first, "BadTime") << c.h << ":" << c.m << ":" << c.s << "." << c.ms;
        }

        struct DateCase { int y, m, d; bool valid; };
        // Covers the leap year rules: 2024 is one, 2000 is one as a multiple of 400, and 2100 is
        // not. Years 0 and 65535 are both accepted, so the year has no limit of its own beyond its
        // 16 bits.
        const DateCase dates[] = {
            {2024, 2, 29, true},  {2023, 2, 29, false}, {2000, 2, 29, true}, {2100, 2, 29, false},
            {2024, 4, 30, true},  {2024, 4, 31, false}, {2024, 0, 1, false}, {2024, 13, 1, false},
            {2024, 1, 0, false},  {0, 1, 1, true},      {65535, 12, 31, true},
        };
        for (const DateCase& c : dates)
        {
            auto make = [&] { return Date(Platform::word(c.y), Platform::byte(c.m), Platform::byte(c.d)); };
            if (c.valid)
                EXPECT_TRUE(make().IsValid());
            else
                EXPECT_EQ(Raised<Date::BadDate>(make).first, "BadDate") << c.y << "-" << c.m << "-" << c.d;
        }

        EXPECT_TRUE(Time().IsNull());
        EXPECT_FALSE(Time().IsValid());
        EXPECT_TRUE(Date().IsNull());
        EXPECT_FALSE(Date().IsValid());
        // A DateTime counts as null as soon as one of its two parts is null.
        EXPECT_TRUE(DateTime(Date(2024, 1, 1), Time()).IsNull());
        EXPECT_TRUE(DateTime(Date(), Time(1, 0, 0, 0)).IsNull());
    }

    TEST(DateArithmetic, NextDayAcrossMonthsYearsAndLeapRules)
    {
        struct Case { Date from; const char* expected; };
        // The step must carry from day to month and from month to year, and stop at 29 February
        // only in leap years.
        const Case cases[] = {
            {Date(2023, 12, 31), "2024-01-01"},
            {Date(2024, 2, 28), "2024-02-29"},
            {Date(2024, 2, 29), "2024-03-01"},
            {Date(2100, 2, 28), "2100-03-01"},
            {Date(2000, 2, 28), "2000-02-29"},
            {Date(2023, 4, 30), "2023-05-01"},
            {Date(2023, 1, 31), "2023-02-01"},
            {Date(65535, 12, 31), "0000-01-01"},     // the 16-bit year wraps
        };
        for (const Case& c : cases)
        {
            // NextDay changes the value in place, so the row is copied and its start date remains
            // available for the failure text.
            Date d = c.from;
            d.NextDay();
            EXPECT_EQ(Show(d), c.expected) << Show(c.from);
        }

        Date d(2023, 12, 1);
        // 65 days from 1 December: 31 lead to 1 January, 29 more to 30 January, and the last 5
        // cross into February and end on the 4th.
        d.AddDaysToDate(31 + 29 + 5);
        EXPECT_EQ(Show(d), "2024-02-04");

        Date null;
        null.AddDaysToDate(0);   // no null check for nothing to do
        EXPECT_TRUE(null.IsNull());
    }

    TEST(TimeArithmetic, AddTicksWrapsAtMidnight)
    {
        struct Case { Time from; Platform::dword ms; const char* expected; Platform::dword days; };
        // The call returns how many midnights were passed, and the time keeps the rest. The
        // largest amount, 4294967295 ms, is 49 days of 86400000 ms plus 61367295 ms, which is
        // 17:02:47.295. The row before it adds one millisecond less than a day, so each field has
        // to carry.
        const Case cases[] = {
            {Time(10, 0, 0, 0), 86400000u, "10:00:00.000", 1},
            {Time(23, 59, 59, 999), 1, "00:00:00.000", 1},
            {Time(10, 0, 0, 0), 0, "10:00:00.000", 0},
            {Time(10, 0, 0, 500), 1500, "10:00:02.000", 0},
            {Time(23, 59, 59, 999), 999 + 59000 + 59 * 60000 + 23 * 3600000u, "23:59:59.998", 1},
            {Time(0, 0, 0, 0), 0xFFFFFFFFu, "17:02:47.295", 49},
        };
        for (const Case& c : cases)
        {
            // Works on a copy because the time is changed in place while the day count is
            // returned.
            Time t = c.from;
            EXPECT_EQ(t.AddTicksToTime(c.ms), c.days) << Show(c.from) << " + " << c.ms;
            EXPECT_EQ(Show(t), c.expected);
        }
    }

    TEST(DateTimeArithmetic, TicksCarryDaysIntoTheDate)
    {
        DateTime dt(Date(2023, 12, 31), Time(23, 0, 0, 0));
        // Adds 49 hours to 23:00 on 31 December: the first hour reaches midnight of 1 January, and
        // the two full days lead to 3 January.
        dt.AddTicksToDateTime(2 * 86400000u + 3600000u);
        EXPECT_EQ(dt.ToString("d.M.yyyy", "HH:mm"), "3.1.2024 00:00");

        DateTime noon(Date(2024, 2, 28), Time(12, 0, 0, 0));
        // No midnight is passed here, so the date must stay as it is.
        noon.AddTicksToDateTime(1000);
        EXPECT_EQ(noon.ToString("yyyy-MM-dd", "h:mm:ss AP"), "2024-02-28 12:00:01 PM");
    }

    TEST(CalendarValues, CompareOrdersNullFirst)
    {
        struct Case { Time a; Time b; int expected; };
        // Null sorts below every value, even midnight, so a null time must not be treated as
        // 00:00.
        const Case times[] = {
            {Time(), Time(), 0},
            {Time(), Time(0, 0, 0, 0), -1},
            {Time(0, 0, 0, 0), Time(), 1},
            {Time(0, 0, 0, 0), Time(0, 0, 0, 0), 0},    // midnight is never cached
            {Time(0, 0, 0, 0), Time(0, 0, 0, 1), -1},
            {Time(10, 0, 0, 0), Time(9, 59, 59, 999), 1},
        };
        for (const Case& c : times)
        {
            EXPECT_EQ(c.a.Compare(c.b), c.expected) << Show(c.a) << " vs " << Show(c.b);
            // The first call may have stored sort keys in both values, so the same question is
            // asked again to check the stored keys as well.
            EXPECT_EQ(c.a.Compare(c.b), c.expected) << "second call, with cached keys";
        }

        EXPECT_EQ(Date().Compare(Date()), 0);
        EXPECT_EQ(Date().Compare(Date(1900, 1, 1)), -1);
        EXPECT_EQ(Date(1900, 1, 1).Compare(Date()), 1);
        EXPECT_EQ(Date(2024, 1, 31).Compare(Date(2024, 2, 1)), -1);
        EXPECT_EQ(Date(2024, 1, 1).Compare(Date(2023, 12, 31)), 1);
        EXPECT_EQ(Date(2024, 1, 1).Compare(Date(2024, 1, 1)), 0);

        const DateTime a(Date(2024, 1, 1), Time(10, 0, 0, 0));
        // The date decides first and the time counts only when the dates are equal: 10:00 in 2024
        // is later than 23:00 in 2023.
        EXPECT_EQ(a.Compare(DateTime(Date(2024, 1, 1), Time(9, 0, 0, 0))), 1);
        EXPECT_EQ(a.Compare(DateTime(Date(2023, 1, 1), Time(23, 0, 0, 0))), 1);
        EXPECT_EQ(a.Compare(DateTime(Date(2024, 1, 1), Time())), 1);
        // Two null dates are equal, so the times still decide even though both values as a whole
        // are null.
        EXPECT_EQ(DateTime(Date(), Time(1, 0, 0, 0)).Compare(DateTime(Date(), Time(2, 0, 0, 0))), -1);
    }

    TEST(CalendarValues, CacheFollowsChanges)
    {
        Time t(10, 0, 0, 0);
        // Ten hours are 36000000 ms. Reading the number before the change gives the value a chance
        // to cache it, so the next check fails if adding ticks leaves an old key behind.
        EXPECT_EQ(t.ToInteger(), 36000000);
        t.AddTicksToTime(1);
        EXPECT_EQ(t.ToInteger(), 36000001);
        // The extra millisecond is dropped, not rounded up.
        EXPECT_EQ(t.AsSeconds(), 36000);
        EXPECT_EQ(Time::SecondsInDay(), 86400);

        Date d(2024, 1, 31);
        // Compares once before NextDay for the same reason: an outdated key would still give -1
        // after the step instead of 0.
        EXPECT_EQ(d.Compare(Date(2024, 2, 1)), -1);
        d.NextDay();
        EXPECT_EQ(d.Compare(Date(2024, 2, 1)), 0);
    }

    TEST(CalendarValues, DayNumbersAreConsecutive)
    {
        EXPECT_EQ(Date(2024, 1, 1).AsDays() - Date(2023, 12, 31).AsDays(), 1u);
        // The difference is two because 29 February lies between the dates; the same span in 2023
        // gives one.
        EXPECT_EQ(Date(2024, 3, 1).AsDays() - Date(2024, 2, 28).AsDays(), 2u);
        EXPECT_EQ(Date(2023, 3, 1).AsDays() - Date(2023, 2, 28).AsDays(), 1u);
        // The other checks only look at differences; this one fixes where the count starts.
        EXPECT_EQ(Date(1, 1, 1).AsDays(), 366u);

        // Every day of four centuries, walked with NextDay.
        Date d(1999, 1, 1);
        Platform::dword previous = d.AsDays();
        // 400 years hold 400 * 365 + 97 leap days = 146097 days, after which the calendar repeats,
        // so the walk meets each kind of year and month end.
        for (int i = 0; i < 146097; ++i)
        {
            d.NextDay();
            // Stops at the first gap, since one wrong day number could otherwise be followed by
            // thousands of failures.
            ASSERT_EQ(d.AsDays(), previous + 1) << Show(d);
            previous = d.AsDays();
        }
        EXPECT_EQ(Show(d), "2399-01-01");
    }

    TEST(CalendarValuesDeathTest, NullValuesAndBadMonthsAreFatal)
    {
        // Packs one case: the call must end the process with SIGTERM and print the failed
        // condition alone between the two marker lines. Since the condition's text is compared,
        // rewording an assert in the date classes means changing it here.
        auto asserts = [](const std::string& name, const std::string& text, std::function<void()> fn) {
            return TestSupport::DeathCase{name, std::move(fn), SIGTERM, testing::HasSubstr(">>>\n" + text + "\n<<<\n")};
        };
        // Adding zero ticks to a null time is fatal, unlike adding zero days to a null date. A
        // DateTime fails when either part is null, and the two DaysInMonth cases sit just outside
        // the range 1 to 12.
        TestSupport::ExpectDeaths({
            asserts("Time::ToString", "!m_isNull", [] { Time().ToString("H"); }),
            asserts("Time::AddTicksToTime", "!m_isNull", [] { Time().AddTicksToTime(0); }),
            asserts("Time::AsSeconds", "!m_isNull", [] { Time().AsSeconds(); }),
            asserts("Date::ToString", "!m_isNull", [] { Date().ToString("d"); }),
            asserts("Date::NextDay", "!m_isNull", [] { Date().NextDay(); }),
            asserts("Date::AddDaysToDate", "!m_isNull", [] { Date().AddDaysToDate(1); }),
            asserts("Date::AsDays", "!m_isNull", [] { Date().AsDays(); }),
            asserts("DateTime::ToString", "!IsNull()", [] { DateTime(Date(2024, 1, 1), Time()).ToString("d", "H"); }),
            asserts("DateTime::AddTicks", "!IsNull()", [] { DateTime(Date(), Time(1, 0, 0, 0)).AddTicksToDateTime(1); }),
            asserts("DaysInMonth 0", "ValidMonthNo(monthNo)", [] { Date::DaysInMonth(0, 2024); }),
            asserts("DaysInMonth 13", "ValidMonthNo(monthNo)", [] { Date::DaysInMonth(13, 2024); }),
        });
    }
}
