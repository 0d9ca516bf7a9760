/*
 * Keeps times and dates as small separate fields, writes and reads them by format patterns, and
 * compares and advances them. A pattern is first cut into tokens; writing turns each token into
 * text, while reading walks the text with a position that the tokens move forward. Text that
 * doesn't fit its pattern gives a null value, while numbers that were read but are out of range
 * make the constructor raise an error; an unsupported run length raises one too. Comparisons use
 * one integer per value, cached in the object, so code that changes a field has to reset the
 * cache.
 */
#include "Utils/UtilsDateTime.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/IntToString.h"

#include <boost/any.hpp>

#include <algorithm>
#include <type_traits>
#include <vector>

namespace Utils
{
    namespace
    {
        const int CHoursInDay = 24;
        const int CMinutesInHour = 60;
        const int CSecInMinute = 60;
        const int CMsInSec = 1000;
        const int CMaxDayInMonth = 31;
        const int CMonthInYear = 12;
        // The year of a date whose pattern has no year, and the earliest one Date::FromString
        // accepts.
        const int CDefaultYear = 1900;

        // The AM/PM markers of a time pattern and the texts they write.
        const std::string CAmPmLow = "ap";
        const std::string CAmPmHi = "AP";
        const std::string CAmLow = "am";
        const std::string CAmHi = "AM";
        const std::string CPmLow = "pm";
        const std::string CPmHi = "PM";

        struct MonthInfo
        {
            int days;
            int leapDays;
            std::string shortName;
            std::string longName;
        };

        bool ValidMonthNo(int monthNo)
        {
            return monthNo >= 1 && monthNo <= CMonthInYear;
        }

        bool IsLeapYear(Platform::word year)
        {
            // 1900 divides by 100 but not by 400 and is no leap year; 2000 is one.
            return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
        }

        // The English months in calendar order.
        class MonthInfoTable
        {
        public:
            MonthInfoTable()
                : m_months{
                      {31, 31, "Jan", "January"},   {28, 29, "Feb", "February"}, {31, 31, "Mar", "March"},
                      {30, 30, "Apr", "April"},     {31, 31, "May", "May"},      {30, 30, "Jun", "June"},
                      {31, 31, "Jul", "July"},      {31, 31, "Aug", "August"},   {30, 30, "Sep", "September"},
                      {31, 31, "Oct", "October"},   {30, 30, "Nov", "November"}, {31, 31, "Dec", "December"},
                  }
            {
            }

            const MonthInfo& Info(int monthNo) const
            {
                ESS_ASSERT(ValidMonthNo(monthNo));
                return m_months[monthNo - 1];
            }

            int DaysInMonth(int monthNo, Platform::word year) const
            {
                const MonthInfo& info = Info(monthNo);
                return IsLeapYear(year) ? info.leapDays : info.days;
            }

        private:
            std::vector<MonthInfo> m_months;
        };

        const MonthInfoTable CMonthInfoTable;

        // One piece of a format pattern.
        struct FormatToken
        {
            enum Kind
            {
                Literal,    // quoted text, quotes dropped
                Run,        // the longest run of one format letter
                AmPm,       // "AP" or "ap"
                Other,      // any other single character
            };

            Kind kind;
            // For a Run its length is the letter count that picks the field's form, as in "M"
            // against "MMM".
            std::string text;
        };

        // Splits a pattern; letters are the format letters of the value type,
        // and "AP"/"ap" are markers only where amPmMarkers is set.
        std::vector<FormatToken> Tokenize(const std::string& format, const std::string& letters, bool amPmMarkers)
        {
            std::vector<FormatToken> tokens;
            size_t i = 0;
            // The order of the tests matters: a quote comes first, so that format letters inside
            // it stay plain text. "hh'h'mm" gives the run "hh", the literal "h" and the run "mm".
            while (i < format.size())
            {
                const char c = format[i];
                if (c == '\'')
                {
                    // Without a closing quote the literal runs to the end.
                    const size_t close = std::min(format.find('\'', i + 1), format.size());
                    tokens.push_back({FormatToken::Literal, format.substr(i + 1, close - i - 1)});
                    i = close + 1;
                }
                else if (letters.find(c) != std::string::npos)
                {
                    const size_t end = std::min(format.find_first_not_of(c, i), format.size());
                    tokens.push_back({FormatToken::Run, format.substr(i, end - i)});
                    i = end;
                }
                else if (amPmMarkers && (format.compare(i, 2, CAmPmHi) == 0 || format.compare(i, 2, CAmPmLow) == 0))
                {
                    tokens.push_back({FormatToken::AmPm, format.substr(i, 2)});
                    i += 2;
                }
                else
                {
                    tokens.push_back({FormatToken::Other, std::string(1, c)});
                    ++i;
                }
            }
            return tokens;
        }

        // Raises TError with the run (written with letter) as its message
        // unless the run length is supported; here is the field helper's
        // location.
        template<class TError>
        void RequireRun(bool supported, char letter, int count, const ESS::CppLocation& here)
        {
            if (!supported)
            {
                ESS::DoExceptionPayload<TError>(here, ESS::ToWide(std::string(count, letter)), boost::any());
            }
        }

        // Reads the run of digits at pos: at most maxDigits of them, and no
        // zero in front of a run longer than the pattern's letters.
        bool ExtractNumber(const std::string& text, size_t pos, int letterCount, int maxDigits, int& value, int& digits)
        {
            // pos may lie past the end, since skipped pattern text moves it unchecked; the loop
            // then doesn't run and the length is 0.
            size_t end = pos;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
            const int length = end > pos ? int(end - pos) : 0;

            // A longer run of digits fails instead of being split, so number fields need something
            // between them: "1230" doesn't fit "hhmm", as four digits exceed the two allowed.
            if (length == 0 || length > maxDigits) return false;
            // "07" fits "hh" but not "h"; "12" and "0" both fit "h".
            if (text[pos] == '0' && length > letterCount) return false;

            int number = 0;
            if (!StringToInt(text.substr(pos, length), number)) return false;
            value = number;
            digits = length;
            return true;
        }

        // Fields of a time to text.

        std::string HourToString(int hour, int count, bool twelveHour)
        {
            ESS_ASSERT((hour >= 0) && (hour < CHoursInDay));
            RequireRun<Time::InvalidTimeFormat>(count <= 2, 'h', count, ESS_HERE);
            // 15 becomes 3, while 0 and 12 stay as they are.
            return IntToString(twelveHour && hour > 12 ? hour - 12 : hour, count);
        }

        std::string MinuteToString(int minute, int count)
        {
            ESS_ASSERT((minute >= 0) && (minute < CMinutesInHour));
            RequireRun<Time::InvalidTimeFormat>(count <= 2, 'm', count, ESS_HERE);
            return IntToString(minute, count);
        }

        std::string SecToString(int sec, int count)
        {
            ESS_ASSERT((sec >= 0) && (sec < CSecInMinute));
            RequireRun<Time::InvalidTimeFormat>(count <= 2, 's', count, ESS_HERE);
            return IntToString(sec, count);
        }

        std::string MSecToString(int msec, int count)
        {
            ESS_ASSERT((msec >= 0) && (msec < CMsInSec));
            RequireRun<Time::InvalidTimeFormat>(count == 1 || count == 3, 'z', count, ESS_HERE);
            return IntToString(msec, count);
        }

        std::string APToString(int hour, const std::string& marker)
        {
            // The hour is the 24-hour one: 0 to 11 give AM, 12 to 23 give PM. The marker decides
            // just the letter case.
            if (marker == CAmPmHi) return hour < 12 ? CAmHi : CPmHi;
            return hour < 12 ? CAmLow : CPmLow;
        }

        // Fields of a date to text.

        std::string DayToString(int day, int count)
        {
            ESS_ASSERT((day > 0) && (day <= CMaxDayInMonth));
            RequireRun<Date::InvalidDateFormat>(count <= 2, 'd', count, ESS_HERE);
            return IntToString(day, count);
        }

        std::string MonthToString(int month, int count)
        {
            ESS_ASSERT((month > 0) && (month <= CMonthInYear));
            RequireRun<Date::InvalidDateFormat>(count <= 4, 'M', count, ESS_HERE);
            // Month 3 gives "Mar" for three letters and "March" for four. These forms can be
            // written but not read back, as MonthFromString takes at most two letters.
            if (count == 3) return CMonthInfoTable.Info(month).shortName;
            if (count == 4) return CMonthInfoTable.Info(month).longName;
            return IntToString(month, count);
        }

        std::string YearToString(int year, int count)
        {
            RequireRun<Date::InvalidDateFormat>(count == 2 || count == 4, 'y', count, ESS_HERE);
            const std::string text = IntToString(year, count);
            return count == 2 ? text.substr(text.size() - 2) : text;
        }

        // Fields of a time from text: each checks its run, then reads the
        // number at pos.

        bool HourFromString(const std::string& text, size_t pos, int count, int& value, int& digits)
        {
            // An unsupported run is an error in the pattern and raises; text that doesn't fit is
            // ordinary input and returns false. The range isn't checked here: 25 passes and is
            // left to Time's constructor.
            RequireRun<Time::InvalidTimeFormat>(count <= 2, 'h', count, ESS_HERE);
            return ExtractNumber(text, pos, count, 2, value, digits);
        }

        bool MinuteFromString(const std::string& text, size_t pos, int count, int& value, int& digits)
        {
            RequireRun<Time::InvalidTimeFormat>(count <= 2, 'm', count, ESS_HERE);
            return ExtractNumber(text, pos, count, 2, value, digits);
        }

        bool SecFromString(const std::string& text, size_t pos, int count, int& value, int& digits)
        {
            RequireRun<Time::InvalidTimeFormat>(count <= 2, 's', count, ESS_HERE);
            return ExtractNumber(text, pos, count, 2, value, digits);
        }

        bool MSecFromString(const std::string& text, size_t pos, int count, int& value, int& digits)
        {
            RequireRun<Time::InvalidTimeFormat>(count <= 3, 'z', count, ESS_HERE);
            // The digits count whole milliseconds, not a decimal fraction: "5" gives 5, not 500.
            return ExtractNumber(text, pos, count, 3, value, digits);
        }

        // Fields of a date from text.

        bool DayFromString(const std::string& text, size_t pos, int count, int& value, int& digits)
        {
            RequireRun<Date::InvalidDateFormat>(count <= 2, 'd', count, ESS_HERE);
            return ExtractNumber(text, pos, count, 2, value, digits);
        }

        bool MonthFromString(const std::string& text, size_t pos, int count, int& value, int& digits)
        {
            RequireRun<Date::InvalidDateFormat>(count <= 2, 'M', count, ESS_HERE);
            return ExtractNumber(text, pos, count, 2, value, digits);
        }

        // "yy" takes years below 50 as 20xx and the others as 19xx.
        bool YearFromString(const std::string& text, size_t pos, int count, int& value, int& digits)
        {
            RequireRun<Date::InvalidDateFormat>(count == 2 || count == 4, 'y', count, ESS_HERE);
            if (!ExtractNumber(text, pos, count, 4, value, digits)) return false;
            // 24 becomes 2024, 49 becomes 2049 and 50 becomes 1950.
            if (count == 2) value += value < 50 ? 2000 : 1900;
            return true;
        }

        // A null value is below any other; two null values are equal.
        template<class TValue, class TKey>
        int CompareNullable(const TValue& a, const TValue& b, const TKey& key)
        {
            // With a alone null this is 0 - 1 = -1, with b alone null 1 - 0 = 1, and with both
            // null 0. The keys are taken only when both hold values.
            if (a.IsNull() || b.IsNull()) return int(b.IsNull()) - int(a.IsNull());
            const int keyA = key(a);
            const int keyB = key(b);
            return keyA > keyB ? 1 : (keyA < keyB ? -1 : 0);
        }

        // Rounds down for negative values too, where "/" rounds towards zero: FloorDiv(-1, 4) is
        // -((1 + 3) / 4) = -1. AsDays needs this for year 0. The divisor must be positive.
        int FloorDiv(int value, int divisor)
        {
            return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
        }
    }

    // Time

    Time::Time(Platform::byte hour, Platform::byte minute, Platform::byte sec, Platform::word msec)
        : m_isNull(false), m_msec(msec), m_sec(sec), m_minute(minute), m_hour(hour)
    {
        // m_isNull has to be false by now, since IsValid rejects a null value whatever its fields
        // are.
        if (!IsValid())
        {
            m_isNull = true;
            ESS_THROW(BadTime, L"BadTime");
        }
    }

    bool Time::IsValid() const
    {
        return !m_isNull && m_hour < CHoursInDay && m_minute < CMinutesInHour && m_sec < CSecInMinute &&
               m_msec < CMsInSec;
    }

    void Time::AssertNotNull() const
    {
        ESS_ASSERT(!m_isNull);
    }

    // Adds ms and returns the number of times midnight was passed, for the caller to add to a date
    // as days. 23:59:59.999 plus 1 wraps field after field to 00:00:00.000 and returns 1.
    Platform::dword Time::AddTicksToTime(Platform::dword ms)
    {
        AssertNotNull();
        // The cached integer belongs to the old fields; left in place, it would make later
        // comparisons wrong.
        ResetCache();

        // Each field takes its share of the carry plus one when it passes its
        // limit; the sums stay below 1998, 118 and 46.
        auto step = [](auto& field, Platform::dword& carry, Platform::dword limit) {
            Platform::dword value = field + carry % limit;
            carry /= limit;
            if (value >= limit)
            {
                value -= limit;
                ++carry;
            }
            field = static_cast<std::remove_reference_t<decltype(field)>>(value);
        };

        Platform::dword carry = ms;
        // From the smallest unit up, because each step leaves in carry what the next one adds.
        step(m_msec, carry, CMsInSec);
        step(m_sec, carry, CSecInMinute);
        step(m_minute, carry, CMinutesInHour);
        step(m_hour, carry, CHoursInDay);
        return carry;
    }

    int Time::ToInteger() const
    {
        // Midnight's 0 does not count as cached.
        if (m_intCache > 0) return m_intCache;
        // Milliseconds since midnight: 01:02:03.004 gives (123 + 3600) * 1000 + 4 = 3723004. The
        // largest, 86399999, fits an int.
        m_intCache = ((m_minute * CSecInMinute + m_sec) + m_hour * 3600) * CMsInSec + m_msec;
        return m_intCache;
    }

    int Time::Compare(const Time& other) const
    {
        return CompareNullable(*this, other, [](const Time& t) { return t.ToInteger(); });
    }

    int Time::AsSeconds() const
    {
        AssertNotNull();
        return m_hour * 3600 + m_minute * CSecInMinute + m_sec;
    }

    std::string Time::ToString(const std::string& format) const
    {
        AssertNotNull();

        // The marker anywhere in the pattern, quoted text included, means
        // 12-hour output.
        const bool twelveHour =
            format.find(CAmPmHi) != std::string::npos || format.find(CAmPmLow) != std::string::npos;

        std::string out;
        for (const FormatToken& token : Tokenize(format, "hHmsz", true))
        {
            const int count = int(token.text.size());
            switch (token.kind)
            {
            case FormatToken::Literal:
            case FormatToken::Other:
                out += token.text;
                break;
            case FormatToken::AmPm:
                out += APToString(m_hour, token.text);
                break;
            case FormatToken::Run:
                switch (token.text[0])
                {
                // twelveHour was settled before the loop because the marker may follow the hour.
                // With "h AP", 15 is written as 3 and "PM"; "H" keeps 15 in any pattern.
                case 'h': out += HourToString(m_hour, count, twelveHour); break;
                case 'H': out += HourToString(m_hour, count, false); break;
                case 'm': out += MinuteToString(m_minute, count); break;
                case 's': out += SecToString(m_sec, count); break;
                default: out += MSecToString(m_msec, count); break;
                }
                break;
            }
        }
        return out;
    }

    // Each run stores its number and moves pos by the digits it used. Fields the pattern doesn't
    // name stay 0, and text left over when the pattern ends isn't looked at. "7:05 PM" with "h:mm
    // AP" reads 7 and 5, then adds 12 and gives 19:05.
    Time Time::FromString(const std::string& text, const std::string& format)
    {
        if (text.empty()) return Time();

        int hour = 0, minute = 0, sec = 0, msec = 0;
        bool fullDay = false;   // the hour came from "H": AP markers are ignored
        size_t pos = 0;

        for (const FormatToken& token : Tokenize(format, "hHmsz", true))
        {
            const int count = int(token.text.size());
            switch (token.kind)
            {
            case FormatToken::Literal:
                // Quoted text and other single characters are skipped by length alone; the text
                // may hold something else there.
                pos += token.text.size();
                break;
            case FormatToken::Other:
                ++pos;
                break;
            case FormatToken::AmPm:
            {
                // at() raises std::out_of_range when the text ends before the two characters.
                // Either letter case is accepted, whichever one the pattern uses.
                const std::string marker{text.at(pos), text.at(pos + 1)};
                if (!fullDay)
                {
                    // The marker acts on the hour read so far, so it has to follow the hour in the
                    // pattern. From 12 up the hour is kept with PM, and AM gives a null time;
                    // below 12, PM adds 12.
                    if (hour >= 12)
                    {
                        if (marker == CAmLow || marker == CAmHi) return Time();
                    }
                    else if (marker == CPmLow || marker == CPmHi)
                    {
                        hour += 12;
                    }
                }
                pos += 2;
                break;
            }
            case FormatToken::Run:
            {
                int digits = 0;
                bool ok = false;
                switch (token.text[0])
                {
                case 'h': ok = HourFromString(text, pos, count, hour, digits); break;
                case 'H':
                    fullDay = true;
                    ok = HourFromString(text, pos, count, hour, digits);
                    break;
                case 'm': ok = MinuteFromString(text, pos, count, minute, digits); break;
                case 's': ok = SecFromString(text, pos, count, sec, digits); break;
                default: ok = MSecFromString(text, pos, count, msec, digits); break;
                }
                if (!ok) return Time();
                pos += digits;
                break;
            }
            }
        }

        // The readers limit these fields to two digits, and msec to three, so the casts keep their
        // values. An hour of 25 or a minute of 75 raises BadTime here instead of giving null.
        return Time(Platform::byte(hour), Platform::byte(minute), Platform::byte(sec), Platform::word(msec));
    }

    bool Time::FromString(const std::string& text, const std::string& format, Time& out)
    {
        // out becomes null when the text doesn't fit, and false is returned; an out-of-range field
        // or an unsupported run raises before out is assigned.
        out = FromString(text, format);
        return out.IsValid();
    }

    // Date

    Date::Date(Platform::word year, Platform::byte month, Platform::byte day)
        : m_isNull(false), m_day(day), m_month(month), m_year(year)
    {
        if (!IsValid())
        {
            m_isNull = true;
            ESS_THROW(BadDate, L"BadDate");
        }
    }

    int Date::DaysInMonth(int monthNo, Platform::word year)
    {
        return CMonthInfoTable.DaysInMonth(monthNo, year);
    }

    bool Date::IsValid() const
    {
        // The month test has to come before DaysInMonth, which asserts a month from 1 to 12 for
        // its table index.
        return !m_isNull && ValidMonthNo(m_month) && m_day != 0 && m_day <= DaysInMonth(m_month, m_year);
    }

    void Date::AssertNotNull() const
    {
        ESS_ASSERT(!m_isNull);
    }

    void Date::NextDay()
    {
        AssertNotNull();
        ResetCache();

        // Tests the day against the month it is still in, then carries into month and year. After
        // 28 February 2023 the day is 29, above 28, and the result is 1 March.
        if (++m_day <= DaysInMonth(m_month, m_year)) return;
        m_day = 1;
        if (++m_month <= CMonthInYear) return;
        m_month = 1;
        ++m_year;
    }

    // Goes day by day, so that NextDay handles month lengths and leap years; the time taken grows
    // with days.
    void Date::AddDaysToDate(Platform::dword days)
    {
        for (Platform::dword i = 0; i < days; ++i) NextDay();
    }

    int Date::Key() const
    {
        if (m_intCache > 0) return m_intCache;
        // Month and day each stay below 256, so comparing keys compares year, then month, then
        // day. 5 March 2024 gives 2024 * 65536 + 3 * 256 + 5 = 132645637. It isn't a day count;
        // AsDays gives that.
        m_intCache = m_year * 65536 + m_month * 256 + m_day;
        return m_intCache;
    }

    int Date::Compare(const Date& other) const
    {
        return CompareNullable(*this, other, [](const Date& d) { return d.Key(); });
    }

    // Numbers the days so that 1 January of year 0 is 0 and neighbouring days differ by 1. 1
    // January 2000 gives 730000 + 499 - 19 + 4 + 1 = 730485.
    Platform::dword Date::AsDays() const
    {
        AssertNotNull();

        const int y = m_year;
        // The divisions count the leap days from year 1 to y - 1, and give -1 + 1 - 1 = -1 for
        // year 0; the leap day of year y itself comes in through DaysInMonth below.
        int days = y * 365 + FloorDiv(y - 1, 4) - FloorDiv(y - 1, 100) + FloorDiv(y - 1, 400);
        for (int month = 1; month < m_month; ++month) days += DaysInMonth(month, m_year);
        return Platform::dword(days + m_day);
    }

    std::string Date::ToString(const std::string& format) const
    {
        AssertNotNull();

        std::string out;
        for (const FormatToken& token : Tokenize(format, "dMy", false))
        {
            const int count = int(token.text.size());
            // AP markers are off for dates, so everything but a run is text to copy: "AP" is
            // written as it stands.
            if (token.kind != FormatToken::Run)
            {
                out += token.text;
                continue;
            }
            switch (token.text[0])
            {
            case 'd': out += DayToString(m_day, count); break;
            case 'M': out += MonthToString(m_month, count); break;
            default: out += YearToString(m_year, count); break;
            }
        }
        return out;
    }

    Date Date::FromString(const std::string& text, const std::string& format)
    {
        if (text.empty()) return Date();

        // Parts the pattern leaves out keep these values, so "03.2024" with "MM.yyyy" gives 1
        // March 2024.
        int year = CDefaultYear, month = 1, day = 1;
        size_t pos = 0;

        for (const FormatToken& token : Tokenize(format, "dMy", false))
        {
            const int count = int(token.text.size());
            if (token.kind == FormatToken::Literal)
            {
                pos += token.text.size();
                continue;
            }
            if (token.kind == FormatToken::Other)
            {
                ++pos;
                continue;
            }

            int digits = 0;
            bool ok = false;
            switch (token.text[0])
            {
            case 'd': ok = DayFromString(text, pos, count, day, digits); break;
            case 'M': ok = MonthFromString(text, pos, count, month, digits); break;
            default: ok = YearFromString(text, pos, count, year, digits); break;
            }
            if (!ok) return Date();
            pos += digits;
        }

        // Years before 1900 are outside what the parser produces.
        if (year < CDefaultYear) return Date();
        // A day that doesn't exist, such as 31 February 2024, passes the readers and raises
        // BadDate here.
        return Date(Platform::word(year), Platform::byte(month), Platform::byte(day));
    }

    bool Date::FromString(const std::string& text, const std::string& format, Date& out)
    {
        // Text that doesn't fit gives a null out and false; a date that doesn't exist raises
        // before out is assigned.
        out = FromString(text, format);
        return out.IsValid();
    }

    // DateTime

    void DateTime::AddTicksToDateTime(Platform::dword ms)
    {
        ESS_ASSERT(!IsNull());
        // The inner call runs first: it moves the time and returns the days to carry, which then
        // move the date.
        m_date.AddDaysToDate(m_time.AddTicksToTime(ms));
    }

    int DateTime::Compare(const DateTime& other) const
    {
        // The times decide when the dates are equal, and two null dates count as equal.
        const int byDate = m_date.Compare(other.m_date);
        return byDate != 0 ? byDate : m_time.Compare(other.m_time);
    }

    std::string DateTime::ToString(const std::string& dateFormat, const std::string& timeFormat) const
    {
        ESS_ASSERT(!IsNull());
        return m_date.ToString(dateFormat) + " " + m_time.ToString(timeFormat);
    }
}
