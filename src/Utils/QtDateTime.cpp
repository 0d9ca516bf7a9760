#include "Utils/QtDateTime.h"

#include "ESS/ErrorsSubsystem.h"

namespace Utils
{
    const Date& QtDateTime::GetDate() const
    {
        ResolveIsNeeded();
        return m_date;
    }

    const Time& QtDateTime::GetTime() const
    {
        ResolveIsNeeded();
        return m_time;
    }

    void QtDateTime::ResolveIsNeeded() const
    {
        ESS_ASSERT(!IsNull());
        if (m_state == Resolved) return;
        m_state = Resolved;

        // The fields are taken as they are and then checked by the values' own
        // rules, so that a field out of range gives a null part.
        const QDate date = m_dateTime.date();
        m_date.m_isNull = false;
        m_date.m_year = Platform::word(date.year());
        m_date.m_month = Platform::byte(date.month());
        m_date.m_day = Platform::byte(date.day());
        m_date.ResetCache();
        m_date.m_isNull = !m_date.IsValid();

        const QTime time = m_dateTime.time();
        m_time.m_isNull = false;
        m_time.m_hour = Platform::byte(time.hour());
        m_time.m_minute = Platform::byte(time.minute());
        m_time.m_sec = Platform::byte(time.second());
        m_time.m_msec = Platform::word(time.msec());
        m_time.ResetCache();
        m_time.m_isNull = !m_time.IsValid();
    }
}
