#pragma once
// Bridges between Boost.Date_Time's ptime and text or Qt:
//  - Utils::PosixDtFormat: a ptime as text by the library's strftime-like
//    letters (%Y, %m, %d, %H, ...), in the console stream's locale;
//  - Utils::PosixDateTime::ToQt: a ptime as a local QDateTime, fields as
//    they are;
//  - Utils::PosixDateTime::FromHttpDate: the RFC 1123 date of HTTP
//    ("Sun, 06 Nov 1994 08:49:37 GMT") as a ptime;
//  - Utils::PosixDateTime::GetUtcOffset(String): the local offset from UTC.
// Each call builds its own stream, facet and locale; any thread.

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <QDateTime>

#include <string>

namespace Utils
{
    // t written by format; empty for not-a-date-time and the infinities.
    // S is std::string (narrow console locale) or std::wstring (wide).
    template<class S>
    S PosixDtFormat(const S& format, const boost::posix_time::ptime& t);

    extern template std::string PosixDtFormat(const std::string&, const boost::posix_time::ptime&);
    extern template std::wstring PosixDtFormat(const std::wstring&, const boost::posix_time::ptime&);

    namespace PosixDateTime
    {
        // A local QDateTime of t's fields (milliseconds rounded down); null
        // for not-a-date-time. An infinity throws boost::gregorian::bad_year.
        QDateTime ToQt(const boost::posix_time::ptime& t);

        // The time as written, without zone conversion; not-a-date-time for
        // text in any other form.
        boost::posix_time::ptime FromHttpDate(const std::wstring& text);

        // Local time minus universal time at the given universal instant
        // (from 1970 on), by the process's time zone (TZ).
        boost::posix_time::time_duration GetUtcOffset(const boost::posix_time::ptime& utcInstant);

        // The same now; local and universal time come from one instant.
        boost::posix_time::time_duration GetUtcOffset();

        // The offset now as sign, hours and minutes: "+02:00", "-05:00".
        std::string GetUtcOffsetString();
    }
}
