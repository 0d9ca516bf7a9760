/*
 * Turns a session's begin, end and packet statistics into one line of text. ToString fixes the
 * elapsed time once and gives it to both directions, so their speeds refer to the same span.
 */
#include "OrvaneVdi/TranspTest/TranspSession.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/QtHelpers.h"

#include <QTime>

#include <fmt/format.h>
#include <fmt/xchar.h>

namespace OrvaneVdi::TranspTest
{
    namespace
    {
        // A function-local static exists from its first use, whatever the order in which other
        // statics are initialised.
        std::function<QDateTime()>& ClockSource()
        {
            static std::function<QDateTime()> source;
            return source;
        }

        std::wstring Bytes(long value)
        {
            return Utils::PrefixFormat(value, 1024, 1, "%1%2").toStdWString();
        }

        // For 1000 packets of 520 bytes in 30000 ms: 520000 bytes show as 507.8K, and 17333 bytes
        // a second as 16.9K. The check on elapsedMs also avoids a division by zero.
        std::wstring Stats(const Utils::StatisticElementInt& stats, qint64 elapsedMs)
        {
            if (stats.Count() == 0)
            {
                return L"(none)";
            }
            std::wstring text = fmt::format(L"packs {}, total {}bytes", stats.Count(), Bytes(stats.Sum()));
            if (elapsedMs >= 1)
            {
                const long speed = static_cast<long>(double(stats.Sum()) / (double(elapsedMs) / 1000.0));
                text += fmt::format(L", speed {}bytes/sec", Bytes(speed));
            }
            return text;
        }
    }

    QDateTime LocalNow()
    {
        return ClockSource() ? ClockSource()() : QDateTime::currentDateTime();
    }

    void SetLocalClock(const std::function<QDateTime()>& source)
    {
        ClockSource() = source;
    }

    Session::Session() : m_recv("", ""), m_sent("", "")
    {
    }

    std::wstring Session::ToString() const
    {
        ESS_ASSERT(m_begin.isValid());
        const QDateTime end = m_end.isValid() ? m_end : LocalNow();
        const qint64 elapsedMs = std::max<qint64>(0, m_begin.msecsTo(end));
        // 25 hours show as 01:00:00. The remainder is below 86400000, so it fits an int.
        const QString lasts = QTime(0, 0).addMSecs(static_cast<int>(elapsedMs % (24LL * 3600 * 1000))).toString();
        return fmt::format(L"{}; lasts {}; send {}; recv {}", m_begin.time().toString().toStdWString(),
                           lasts.toStdWString(), Stats(m_sent, elapsedMs), Stats(m_recv, elapsedMs));
    }
}
