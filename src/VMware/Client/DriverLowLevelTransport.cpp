#include "VMware/Client/DriverLowLevelTransport.h"

#include "VMware/Shared/Constants.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace VMware::Client
{
    DriverLowLevelTransport::DriverLowLevelTransport(DriverCore& driver, ZevLogV2::Log& parent,
                                                     VdiCommon::ILowLevelTransportEvents& events)
        : m_driver(driver), m_log(parent, "LowLevelTransport"), m_events(events), m_retryTimer(getMsgThread())
    {
    }

    // Unregistered first: from then on no host thread posts here, and what
    // was posted goes with the message object, unrun.
    DriverLowLevelTransport::~DriverLowLevelTransport() { m_driver.Unregister(*this); }

    void DriverLowLevelTransport::SendPacket(const Utils::ByteArray& packet, const VdiCommon::SendResFn& result)
    {
        m_thread.Assert();
        m_driver.SendPacket(*this, packet, result);
    }

    bool DriverLowLevelTransport::CanSend(std::size_t packets) const
    {
        m_thread.Assert();
        return m_driver.CanSend(*this, packets);
    }

    void DriverLowLevelTransport::Start()
    {
        m_thread.Assert();
        m_driver.Start();
    }

    void DriverLowLevelTransport::PauseRecv(bool paused)
    {
        m_thread.Assert();
        m_backlog.Pause(paused);
        m_driver.RecvHandedOn(m_backlog.AboveWaitMark());
    }

    void DriverLowLevelTransport::RecvPassedOn(std::size_t packets)
    {
        m_thread.Assert();
        m_backlog.PassedOn(packets);
        m_driver.RecvHandedOn(m_backlog.AboveWaitMark());
    }

    void DriverLowLevelTransport::RetryWritesLater()
    {
        m_thread.Assert();
        m_retryTimer.Start(
            [this] {
                m_thread.Assert();
                m_driver.RetryWrites(*this);
            },
            Shared::Constants::c_llWriteRetryMs, false);
    }

    // No write can be under way here: only this thread writes.
    void DriverLowLevelTransport::AbandonWrites()
    {
        m_thread.Assert();
        Results results;
        {
            const Lock lock = m_driver.TakeLock();
            m_driver.AbandonWrites(lock, *this);
            results = TakeResults(lock);
        }
        for (const Result& result : results)
        {
            result.callback(result.value);
        }
    }

    const ZevLogV2::Log& DriverLowLevelTransport::Log() const
    {
        m_thread.Assert();
        return m_log;
    }

    RecvBacklog::Figures DriverLowLevelTransport::EndRecvOverflow(const Lock& lock)
    {
        m_thread.Assert();
        m_driver.AssertHeld(lock);
        return m_backlog.EndOverflow(lock);
    }

    DriverLowLevelTransport::Results DriverLowLevelTransport::TakeResults(const Lock& lock)
    {
        m_thread.Assert();
        m_driver.AssertHeld(lock);
        return std::exchange(m_outbox, Results());
    }

    void DriverLowLevelTransport::PostResult(const Lock& lock, const VdiCommon::SendResFn& callback,
                                             VdiCommon::SendDataRes value)
    {
        m_driver.AssertHeld(lock);
        const std::uint64_t number = ++m_resultsDecided;
        m_outbox.push_back(Result{callback, value, number});
        PutFunctor([this, number] { DeliverResult(number); });
    }

    void DriverLowLevelTransport::PostConnection(const Lock& lock, bool connected, std::uint64_t channel)
    {
        m_driver.AssertHeld(lock);
        PutFunctor([this, connected, channel] {
            m_thread.Assert();
            m_knownChannel = channel;
            m_events.OnConnected(connected, connected ? Shared::Constants::c_defaultBufferLength : 0);
        });
    }

    void DriverLowLevelTransport::KnowChannel(const Lock& lock, std::uint64_t channel)
    {
        m_thread.Assert();
        m_driver.AssertHeld(lock);
        m_knownChannel = channel;
    }

    std::uint64_t DriverLowLevelTransport::KnownChannel(const Lock& lock) const
    {
        m_thread.Assert();
        m_driver.AssertHeld(lock);
        return m_knownChannel;
    }

    void DriverLowLevelTransport::OpenGap(const Lock& lock)
    {
        m_thread.Assert();
        m_driver.AssertHeld(lock);
        m_gap = m_resultsDecided;
    }

    // The gap lasts while the refusal waits in the outbox: its delivery (or
    // AbandonWrites, which delivers the whole outbox) closes it.
    bool DriverLowLevelTransport::InGap(const Lock& lock)
    {
        m_thread.Assert();
        m_driver.AssertHeld(lock);
        if (m_gap && std::none_of(m_outbox.begin(), m_outbox.end(),
                                  [this](const Result& r) { return r.number == *m_gap; }))
        {
            m_gap.reset();
        }
        return m_gap.has_value();
    }

    // The posts are ordered by the driver's lock; an overflow's reset is
    // posted after the backlog noted it, so every packet posted before it
    // runs first and sees the overflow (RecvBacklog.cpp).
    void DriverLowLevelTransport::PostData(const Lock& lock, const Utils::ByteArray& packet)
    {
        m_driver.AssertHeld(lock);
        switch (m_backlog.Arrived(lock, packet.Size()))
        {
        case RecvBacklog::Arrival::Post:
            PutFunctor([this, packet] { OnData(packet); });
            break;
        case RecvBacklog::Arrival::Drop:
            break;
        case RecvBacklog::Arrival::Overflow:
            PutFunctor([this] { OnResetSession(); });
            break;
        }
    }

    void DriverLowLevelTransport::PostWriteResult(const Lock& lock, const void* userData)
    {
        m_driver.AssertHeld(lock);
        PutFunctor([this, userData] {
            m_thread.Assert();
            m_driver.OnPacketWriteResult(*this, userData);
        });
    }

    void DriverLowLevelTransport::PostSendRoom(const Lock& lock)
    {
        m_driver.AssertHeld(lock);
        PutFunctor([this] {
            m_thread.Assert();
            m_events.OnSendRoom();
        });
    }

    bool DriverLowLevelTransport::RecvAboveWaitMark(const Lock& lock) const
    {
        m_driver.AssertHeld(lock);
        return m_backlog.AboveWaitMark();
    }

    RecvBacklog::Clock::time_point DriverLowLevelTransport::RecvLastProgress(const Lock& lock) const
    {
        m_driver.AssertHeld(lock);
        return m_backlog.LastProgress();
    }

    // The message thread runs the posts of this thread and of other threads
    // from two queues, so the messages need not run in the order the results
    // were decided: each delivers the result it was posted for, found by its
    // number wherever it stands in the outbox, and nothing when
    // AbandonWrites took it already.
    void DriverLowLevelTransport::DeliverResult(std::uint64_t number)
    {
        m_thread.Assert();
        Result result;
        {
            const Lock lock = m_driver.TakeLock();
            const auto own = std::find_if(m_outbox.begin(), m_outbox.end(),
                                          [number](const Result& r) { return r.number == number; });
            if (own == m_outbox.end())
            {
                return;
            }
            result = std::move(*own);
            m_outbox.erase(own);
        }
        result.callback(result.value);
    }

    void DriverLowLevelTransport::OnData(const Utils::ByteArray& packet)
    {
        m_thread.Assert();
        const bool handOn = m_backlog.Taken(packet.Size());
        m_driver.RecvHandedOn(m_backlog.AboveWaitMark());
        if (handOn)
        {
            m_events.OnDataRecv(packet);
        }
    }

    // Runs after every packet posted before the overflow: none of them was
    // handed on, and the session transport drops what it holds.
    void DriverLowLevelTransport::OnResetSession()
    {
        m_thread.Assert();
        const auto silence = std::chrono::duration_cast<std::chrono::milliseconds>(RecvBacklog::Clock::now() -
                                                                                   m_backlog.LastProgress());
        const RecvBacklog::Figures dropped = m_driver.EndRecvOverflow(*this);
        m_log.Add(*ZevLogV2::g_error,
                  "Received data beyond the bound of {} packets or {} bytes held, the local application read "
                  "nothing for {} ms: {} packets ({} bytes) dropped, the session is reset",
                  m_backlog.Bound().packets, m_backlog.Bound().bytes, silence.count(), dropped.packets,
                  dropped.bytes);
        m_events.OnRecvOverflow();
    }
}
