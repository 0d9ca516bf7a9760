#include "Utils/PtimeFormatter.h"

#include <boost/date_time/posix_time/posix_time_io.hpp>

#include <iostream>
#include <sstream>

namespace
{
    using WideTimeFacet = boost::date_time::time_facet<boost::posix_time::ptime, wchar_t>;

    // The facet belongs to the locale, which frees it with its last copy.
    std::locale LocaleWithFormat(const wchar_t* format)
    {
        return std::locale(std::wcout.getloc(), new WideTimeFacet(format));
    }

    std::wstring Write(const std::locale& locale, const boost::posix_time::ptime& time)
    {
        std::wostringstream out;
        out.imbue(locale);
        out << time;
        return out.str();
    }
}

namespace Utils
{
    PtimeFormatter::PtimeFormatter(bool shortForm, int precision)
        : m_precision(precision),
          m_dateTimeLocale(LocaleWithFormat(shortForm ? L"%H:%M:%S" : L"%Y-%m-%d %H:%M:%S")),
          m_dateLocale(LocaleWithFormat(shortForm ? L"%m/%d" : L"%m/%d/%Y")),
          m_fracLocale(LocaleWithFormat(L"%f"))
    {
    }

    std::wstring PtimeFormatter::FormatTime(const boost::posix_time::ptime& time) const
    {
        std::wstring text = Write(m_dateTimeLocale, time);
        const std::wstring frac = GetFracSec(time);
        if (!frac.empty() && m_precision > 0)
        {
            text += L"." + frac.substr(0, std::size_t(m_precision));
        }
        return text + L" " + Write(m_dateLocale, time);
    }

    std::wstring PtimeFormatter::GetFracSec(const boost::posix_time::ptime& time) const
    {
        return Write(m_fracLocale, time);
    }
}
