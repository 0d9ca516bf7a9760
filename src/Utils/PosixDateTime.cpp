/*
 * Converts times between Boost, text and Qt. Formatting and parsing give a local stream its own
 * locale with a date facet, so the global locale stays as it is. The conversion to Qt copies
 * calendar fields without a zone shift. The offset functions build on each other: the text form
 * takes the current offset, which takes the offset at a given instant.
 */
#include "Utils/PosixDateTime.h"

#include "Utils/FmtOutput.h"
#include "Utils/StringUtils.h"

#include <boost/date_time/c_local_time_adjustor.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <locale>
#include <sstream>

namespace Utils
{
    template<class S>
    S PosixDtFormat(const S& format, const boost::posix_time::ptime& t)
    {
        using Char = typename S::value_type;
        using Facet = boost::date_time::time_facet<boost::posix_time::ptime, Char>;

        // Checked first, because the facet would write special values as words such as
        // "not-a-date-time".
        if (t.is_special()) return S();

        std::basic_ostringstream<Char> stream;
        // The locale owns the facet.
        stream.imbue(std::locale(GetLocale<Char>(), new Facet(format.c_str())));
        stream << t;
        return stream.str();
    }

    // The template body is visible only here, so other sources link against these two
    // instantiations.
    template std::string PosixDtFormat(const std::string&, const boost::posix_time::ptime&);
    template std::wstring PosixDtFormat(const std::wstring&, const boost::posix_time::ptime&);

    namespace PosixDateTime
    {
        QDateTime ToQt(const boost::posix_time::ptime& t)
        {
            if (t.is_not_a_date_time()) return QDateTime();

            // The date first: for an infinity this is what throws bad_year.
            const boost::gregorian::date::ymd_type ymd = t.date().year_month_day();
            const boost::posix_time::time_duration day = t.time_of_day();
            // Ticks to milliseconds: at 1000000 ticks per second, 42999 ticks give 42999000 /
            // 1000000 = 42.
            const int msec = int(day.fractional_seconds() * 1000 / boost::posix_time::time_duration::ticks_per_second());

            return QDateTime(QDate(ymd.year, ymd.month, ymd.day),
                             QTime(int(day.hours()), int(day.minutes()), int(day.seconds()), msec), Qt::LocalTime);
        }

        boost::posix_time::ptime FromHttpDate(const std::wstring& text)
        {
            std::istringstream stream;
            // The classic locale keeps the day and month names English whatever the process locale
            // is.
            stream.imbue(std::locale(std::locale::classic(),
                                     new boost::posix_time::time_input_facet("%a, %d %b %Y %H:%M:%S GMT")));
            stream.str(UnicodeToLocaleString(text));

            boost::posix_time::ptime result(boost::posix_time::not_a_date_time);
            stream >> result;
            return stream.fail() ? boost::posix_time::ptime(boost::posix_time::not_a_date_time) : result;
        }

        boost::posix_time::time_duration GetUtcOffset(const boost::posix_time::ptime& utcInstant)
        {
            using Adjustor = boost::date_time::c_local_adjustor<boost::posix_time::ptime>;
            // The zone rules in force at that instant apply, so summer and winter can differ;
            // 12:00 universal and 14:00 local give 02:00.
            return Adjustor::utc_to_local(utcInstant) - utcInstant;
        }

        boost::posix_time::time_duration GetUtcOffset()
        {
            // Local and universal time of one reading: two readings could
            // straddle a second and make "+02:00" come out as "+01:59".
            return GetUtcOffset(boost::posix_time::second_clock::universal_time());
        }

        std::string GetUtcOffsetString()
        {
            auto* facet = new boost::posix_time::time_facet();
            // "%+" writes the sign for positive offsets too.
            facet->time_duration_format("%+%H:%M");

            std::ostringstream stream;
            // The locale takes over the facet and frees it, so it is not deleted here.
            stream.imbue(std::locale(stream.getloc(), facet));
            stream << GetUtcOffset();
            return stream.str();
        }
    }
}
