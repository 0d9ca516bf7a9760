#pragma once
// Small calendar values: Utils::Time (a time of day to the millisecond),
// Utils::Date (a day of the Gregorian calendar) and Utils::DateTime (both).
// Each may be null, checks its own validity, moves forward in time, compares
// with its like, and converts to and from text by a letter pattern:
//
//   time: h hh (12-hour when the pattern holds "AP" or "ap"), H HH, m mm,
//         s ss, z zzz (zz too when parsing), AP / ap;
//   date: d dd, M MM, MMM MMMM (month names, output only), yy yyyy;
//   'quoted text' is copied on output and skipped when parsing; any other
//   character is copied on output and skipped (not compared) when parsing.
//
// A one-letter run writes and accepts a number without a zero in front
// ("m" takes "5" but not "05"); a two-letter run writes at least two digits.
//
// Misuse of a null value is a fatal assert. Fields out of range throw
// BadTime / BadDate, an unsupported run of letters InvalidTimeFormat /
// InvalidDateFormat (its message is the run). Text that does not match its
// pattern gives a null value. Plain values owned by their holder; the
// comparison key is cached inside a const value, so one value must not be
// used from two threads at once.

#include "ESS/Exceptions.h"
#include "Platform/PlatformTypes.h"

#include <string>

namespace Utils
{
    class QtDateTime;

    class Time
    {
    public:
        class BadTime : public ESS::Exception
        {
        public:
            using ESS::Exception::Exception;
        };

        class InvalidTimeFormat : public ESS::Exception
        {
        public:
            using ESS::Exception::Exception;
        };

        // Null.
        Time() = default;

        // Throws BadTime for hour > 23, minute > 59, sec > 59 or msec > 999.
        Time(Platform::byte hour, Platform::byte minute, Platform::byte sec, Platform::word msec);

        bool IsNull() const { return m_isNull; }
        bool IsValid() const;
        void AssertNotNull() const;

        // Adds ms milliseconds, wrapping at midnight; returns the number of
        // midnights passed.
        Platform::dword AddTicksToTime(Platform::dword ms);

        // Milliseconds since midnight (does not check for null).
        int ToInteger() const;

        // -1, 0 or 1; a null value is below every other, two nulls are equal.
        int Compare(const Time& other) const;

        // Whole seconds since midnight.
        int AsSeconds() const;

        static int SecondsInDay() { return 86400; }

        std::string ToString(const std::string& format) const;

        // Null when the text is empty or does not match; throws BadTime when
        // a field read is out of range, InvalidTimeFormat for a bad pattern and
        // std::out_of_range when an AP marker meets fewer than two characters.
        static Time FromString(const std::string& text, const std::string& format);

        // The same, assigned to out; true when out is valid.
        static bool FromString(const std::string& text, const std::string& format, Time& out);

    private:
        friend class QtDateTime;

        void ResetCache() { m_intCache = -1; }

        bool m_isNull = true;
        Platform::word m_msec = 0;
        Platform::byte m_sec = 0;
        Platform::byte m_minute = 0;
        Platform::byte m_hour = 0;
        mutable int m_intCache = -1;
    };

    class Date
    {
    public:
        class BadDate : public ESS::Exception
        {
        public:
            using ESS::Exception::Exception;
        };

        class InvalidDateFormat : public ESS::Exception
        {
        public:
            using ESS::Exception::Exception;
        };

        // Null.
        Date() = default;

        // Throws BadDate for a month outside 1..12 or a day outside the month.
        Date(Platform::word year, Platform::byte month, Platform::byte day);

        bool IsNull() const { return m_isNull; }
        bool IsValid() const;
        void AssertNotNull() const;

        // One day forward; the 16-bit year wraps from 65535 to 0.
        void NextDay();

        // days times NextDay(); nothing at all (not even the null check) for 0.
        void AddDaysToDate(Platform::dword days);

        // -1, 0 or 1; a null value is below every other, two nulls are equal.
        int Compare(const Date& other) const;

        // A day number: consecutive days give consecutive numbers (1 January
        // of year 1 is 366).
        Platform::dword AsDays() const;

        std::string ToString(const std::string& format) const;

        // Null when the text is empty, does not match, or gives a year below
        // 1900; throws BadDate when the day or month read is out of range and
        // InvalidDateFormat for a bad pattern.
        static Date FromString(const std::string& text, const std::string& format);
        static bool FromString(const std::string& text, const std::string& format, Date& out);

        // Days of the month (1..12, a fatal assert otherwise) in that year.
        static int DaysInMonth(int monthNo, Platform::word year);

    private:
        friend class QtDateTime;

        int Key() const;
        void ResetCache() { m_intCache = -1; }

        bool m_isNull = true;
        Platform::byte m_day = 0;
        Platform::byte m_month = 0;
        Platform::word m_year = 0;
        mutable int m_intCache = -1;
    };

    class DateTime
    {
    public:
        DateTime() = default;
        DateTime(const Date& date, const Time& time) : m_date(date), m_time(time) {}

        const Date& GetDate() const { return m_date; }
        const Time& GetTime() const { return m_time; }

        // True when either part is null.
        bool IsNull() const { return m_date.IsNull() || m_time.IsNull(); }

        // Adds ms to the time and carries whole days into the date.
        void AddTicksToDateTime(Platform::dword ms);

        // Dates first, then times, each with the null rule of its part.
        int Compare(const DateTime& other) const;

        // The date by dateFormat, a blank, the time by timeFormat.
        std::string ToString(const std::string& dateFormat, const std::string& timeFormat) const;

    private:
        Date m_date;
        Time m_time;
    };
}
