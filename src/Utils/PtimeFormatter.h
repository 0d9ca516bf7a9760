#pragma once
// Utils::PtimeFormatter: turns a time into the text of the early debug log's
// time stamps (long form, "2024-03-09 13:45:07.042 03/09/2024") and of the
// log formatters' time column (short form, "13:45:07.042 03/09"): the time,
// the milliseconds (the first three digits of the fraction of the second,
// cut, not rounded) and the date again.
//
// An ordinary time is written digit by digit (every log record carries one);
// the special values (not a time, the infinities) go through time facets
// whose locales come from the wide standard output stream when the formatter
// is made. Read-only after construction: any thread may use one formatter.

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <locale>
#include <string>

namespace Utils
{
    class PtimeFormatter
    {
    public:
        // precision: kept with the formatter only; the text always carries
        // milliseconds (every caller asks for 3).
        PtimeFormatter(bool shortForm, int precision);

        std::wstring FormatTime(const boost::posix_time::ptime& time) const;

        // The fractional seconds, one digit per digit of the clock's
        // resolution (six for microseconds).
        std::wstring GetFracSec(const boost::posix_time::ptime& time) const;

    private:
        bool m_shortForm;
        int m_precision;
        std::locale m_dateTimeLocale;
        std::locale m_dateLocale;
        std::locale m_fracLocale;
    };
}
