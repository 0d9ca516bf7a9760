#pragma once
// Utils::QtDateTime: a QDateTime with its Utils::Date and Utils::Time parts,
// split once, on first use. An invalid QDateTime gives null parts, never an
// exception. A plain value; the split writes its cached parts from const
// members, so one object must not be read from two threads at once.

#include "Utils/UtilsDateTime.h"

#include <QDateTime>

namespace Utils
{
    class QtDateTime
    {
    public:
        // Null.
        QtDateTime() = default;
        explicit QtDateTime(const QDateTime& dateTime) : m_state(Unresolved), m_dateTime(dateTime) {}

        bool IsNull() const { return m_state == Null; }
        const QDateTime& GetQDateTime() const { return m_dateTime; }

        // The parts; a null object is a fatal assert.
        const Date& GetDate() const;
        const Time& GetTime() const;

        // Splits the QDateTime unless that was done; called before a part is used.
        void ResolveIsNeeded() const;

    private:
        enum State
        {
            Null = 0,
            Unresolved = 1,
            Resolved = 2,
        };

        mutable int m_state = Null;
        QDateTime m_dateTime;
        mutable Date m_date;
        mutable Time m_time;
    };
}
