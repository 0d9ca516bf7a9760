/*
 * Writes time stamps by two routes: ordinary times are put together digit by digit, special values
 * go through streams with the locales built in the constructor. The format strings there and the
 * steps in FormatTime describe the same layout and have to be changed together. The fraction comes
 * from GetFracSec on both routes and is cut to three characters.
 */
#include "Utils/PtimeFormatter.h"

#include <boost/date_time/posix_time/posix_time_io.hpp>

#include <iostream>
#include <sstream>

namespace
{
    using WideTimeFacet = boost::date_time::time_facet<boost::posix_time::ptime, wchar_t>;

    // Milliseconds, whatever the precision the formatter was made with.
    constexpr std::size_t c_fracDigits = 3;

    // The facet belongs to the locale, which frees it with its last copy.
    std::locale LocaleWithFormat(const wchar_t* format)
    {
        return std::locale(std::wcout.getloc(), new WideTimeFacet(format));
    }

    std::wstring Write(const std::locale& locale, const boost::posix_time::ptime& time)
    {
        // A new stream per call leaves the shared locales unchanged and keeps concurrent calls
        // apart.
        std::wostringstream out;
        out.imbue(locale);
        out << time;
        return out.str();
    }

    // Appends a non-negative value in decimal, zero-padded to `width` digits.
    void AppendDigits(std::wstring& out, long long value, int width)
    {
        // Room enough: a 64-bit value has at most 19 decimal digits.
        wchar_t digits[24];
        int n = 0;
        do
        {
            // Digits come out lowest first and are read back in reverse: 42 with width 3 stores 2
            // and 4, then writes a padding zero, 4 and 2. The body runs at least once, so 0 still
            // gives a digit.
            digits[n++] = wchar_t(L'0' + value % 10);
            value /= 10;
        } while (value > 0 && n < 24);
        for (int i = n; i < width; ++i) out += L'0';
        while (n > 0) out += digits[--n];
    }
}

namespace Utils
{
    PtimeFormatter::PtimeFormatter(bool shortForm, int precision)
        : m_shortForm(shortForm),
          m_precision(precision),
          m_dateTimeLocale(LocaleWithFormat(shortForm ? L"%H:%M:%S" : L"%Y-%m-%d %H:%M:%S")),
          m_dateLocale(LocaleWithFormat(shortForm ? L"%m/%d" : L"%m/%d/%Y")),
          m_fracLocale(LocaleWithFormat(L"%f"))
    {
    }

    // Every log record is stamped here: an ordinary time is written digit by
    // digit, as the facets write it; only the special values (not a time,
    // the infinities) go through the facets.
    std::wstring PtimeFormatter::FormatTime(const boost::posix_time::ptime& time) const
    {
        // Special values have no calendar fields, so they must leave before the date is taken
        // apart.
        if (time.is_special())
        {
            std::wstring text = Write(m_dateTimeLocale, time);
            const std::wstring frac = GetFracSec(time);
            if (!frac.empty())
            {
                text += L"." + frac.substr(0, c_fracDigits);
            }
            return text + L" " + Write(m_dateLocale, time);
        }
        const boost::gregorian::date::ymd_type date = time.date().year_month_day();
        const boost::posix_time::time_duration day = time.time_of_day();
        std::wstring text;
        // The long form takes 34 characters, so this one allocation is enough.
        text.reserve(40);
        if (!m_shortForm)
        {
            AppendDigits(text, date.year, 4);
            text += L'-';
            AppendDigits(text, date.month, 2);
            text += L'-';
            AppendDigits(text, date.day, 2);
            text += L' ';
        }
        AppendDigits(text, day.hours(), 2);
        text += L':';
        AppendDigits(text, day.minutes(), 2);
        text += L':';
        AppendDigits(text, day.seconds(), 2);
        text += L'.';
        // With a microsecond clock, 42317 ticks arrive as "042317" and are cut to "042".
        text += GetFracSec(time).substr(0, c_fracDigits);
        text += L' ';
        AppendDigits(text, date.month, 2);
        text += L'/';
        AppendDigits(text, date.day, 2);
        if (!m_shortForm)
        {
            text += L'/';
            AppendDigits(text, date.year, 4);
        }
        return text;
    }

    std::wstring PtimeFormatter::GetFracSec(const boost::posix_time::ptime& time) const
    {
        if (time.is_special())
        {
            return Write(m_fracLocale, time);
        }
        std::wstring text;
        // Padding to the clock's full resolution is what makes the first three digits
        // milliseconds; unpadded, 42317 would be cut to "423".
        AppendDigits(text, time.time_of_day().fractional_seconds(),
                     boost::posix_time::time_duration::num_fractional_digits());
        return text;
    }
}
