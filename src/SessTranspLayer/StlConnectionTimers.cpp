// StlConnectionImpl's timers: the wait for each answer (connect, ping,
// close), the client's ping, the server's ping watchdog and the fragment
// timer. Every wait runs to a deadline on the monotonic clock
// (DeadlineTimer.h): when the system clock is set, back or forward, no wait
// ends early and none waits longer than its span.
#include "SessTranspLayer/StlConnectionImpl.h"

#include <algorithm>

namespace SessTranspLayer
{
    namespace
    {
        // How often the wait for an answer checks whether its request has left.
        std::uint32_t LeaveCheckMs(std::uint32_t respTimeoutMs)
        {
            return std::max<std::uint32_t>(1, respTimeoutMs / 8);
        }
    }

    // ---- the timers of a session ----

    StlConnectionImpl::SessionEnv::SessionEnv(iCore::MsgThread& thread) : pingTimer(thread), watchdog(thread)
    {
        const std::pair<StlCmd::EnumType, StlCmd::EnumType> pairs[] = {
            {StlCmd::cmdConnect, StlCmd::cmdConnected},
            {StlCmd::cmdPing, StlCmd::cmdPong},
            {StlCmd::cmdDisc, StlCmd::cmdDisconnected},
        };
        for (const auto& [request, answer] : pairs)
        {
            m_rspMap[request] = answer;
            if (m_rspTimers.find(answer) == m_rspTimers.end())
            {
                m_rspTimers[answer] = std::make_unique<RspWait>(thread);
            }
        }
    }

    StlConnectionImpl::RspWait* StlConnectionImpl::SessionEnv::RspWaitFor(StlCmd request)
    {
        const auto answer = m_rspMap.find(request.CastToInt());
        return answer == m_rspMap.end() ? nullptr : m_rspTimers.at(answer->second).get();
    }

    void StlConnectionImpl::SessionEnv::ResetRspTimer(std::uint16_t received)
    {
        const auto timer = m_rspTimers.find(received);
        if (timer != m_rspTimers.end())
        {
            timer->second->Stop();
        }
    }

    void StlConnectionImpl::SessionEnv::StopTimers()
    {
        pingTimer.Stop();
        watchdog.Stop();
        for (auto& timer : m_rspTimers)
        {
            timer.second->Stop();
        }
    }

    // ---- the client's ping and the server's watchdog ----

    void StlConnectionImpl::CliStartPing()
    {
        m_log.Add(m_tagFsmEv, "Start ping {}ms", m_param.pingPeriodMs);
        m_env->pingTimer.Start([this] { OnPingTimer(); }, static_cast<int>(m_param.pingPeriodMs), true);
    }

    void StlConnectionImpl::OnPingTimer()
    {
        m_thread.Assert();
        SendCmd(StlCmd::cmdPing, Utils::ByteArray());
    }

    void StlConnectionImpl::SrvStartWatchPingRx()
    {
        m_watchRxCounted = m_rxCount;
        m_env->watchdog.Start([this] { OnWatchPingRxExpired(); }, WatchSpanMs());
    }

    void StlConnectionImpl::OnWatchPingRxExpired()
    {
        m_thread.Assert();
        // The client is sending: its ping may wait behind its data.
        if (m_rxCount != m_watchRxCounted)
        {
            m_watchRxCounted = m_rxCount;
            if (m_env->watchdog.StartUntil([this] { OnWatchPingRxExpired(); },
                                           m_lastRx + std::chrono::milliseconds(WatchSpanMs())))
            {
                return;
            }
        }
        m_log.Add(m_tagFsmWarning, "RxPing timeout");
        DispatchNow(EvErr(DiscCause::dcRspTimeout));
    }

    // ---- the wait for an answer ----
    //
    // A late answer ends the session only when the peer is to blame. The
    // answer is timed from when its request left this end: while the
    // transport still holds the request unwritten (behind data a slow channel
    // has not taken), the wait is checked again every eighth of the response
    // time-out, and the whole time-out runs from the check that finds it
    // gone. A request still here after the response time-out and the ping
    // period (the span of the server's ping watchdog, after which the peer
    // has ended the session) is given up on all the same, so a transport that
    // never writes it cannot keep a session that is over on the other side.
    // A request handed while one of its kind still waits for its answer
    // leaves that wait as it is: the answer to the first is owed.
    //
    // And a peer that is sending is alive: its answer may wait behind its
    // own data. A packet of the session received meanwhile (other than a
    // client's repeated connect, which is not in the session yet) moves the
    // deadline of every answer waited for, and of the server's ping
    // watchdog, to a full time-out after that packet. So a peer that stops
    // answering is still found, at most an eighth of the time-out later than
    // its request left, once nothing comes from it.

    void StlConnectionImpl::StartRspWait(StlCmd request)
    {
        RspWait* wait = m_env->RspWaitFor(request);
        if (wait == nullptr || wait->running)
        {
            return;
        }
        wait->running = true;
        wait->leftAt = m_handedChunks;
        wait->handedAt = Clock::now();
        ArmRspWait(*wait);
    }

    // The full time-out once the request has left; until then, the next
    // check of whether it has.
    void StlConnectionImpl::ArmRspWait(RspWait& wait)
    {
        wait.left = HasLeft(wait);
        wait.rxCounted = m_rxCount;
        const std::uint32_t resp = m_param.respTimeoutMs;
        wait.timer.Start([this, &wait] { OnRspWaitExpired(wait); }, wait.left ? resp : LeaveCheckMs(resp));
    }

    bool StlConnectionImpl::HasLeft(const RspWait& wait) const
    {
        const std::size_t unwritten = m_transport.UnwrittenChunks();
        return unwritten <= m_handedChunks && m_handedChunks - unwritten >= wait.leftAt;
    }

    void StlConnectionImpl::OnRspWaitExpired(RspWait& wait)
    {
        m_thread.Assert();
        const bool givenUp = Clock::now() - wait.handedAt >= std::chrono::milliseconds(WatchSpanMs());
        if (!wait.left && !givenUp)
        {
            // The request still waits on this side: no answer can have come.
            // The whole time-out runs from the check that finds it gone.
            ArmRspWait(wait);
            return;
        }
        // The peer is sending: its answer may wait behind its data.
        if (m_rxCount != wait.rxCounted)
        {
            wait.rxCounted = m_rxCount;
            if (wait.timer.StartUntil([this, &wait] { OnRspWaitExpired(wait); },
                                      m_lastRx + std::chrono::milliseconds(m_param.respTimeoutMs)))
            {
                return;
            }
        }
        wait.running = false;
        DispatchNow(EvErr(DiscCause::dcRspTimeout));
    }

    // ---- the fragment timer ----
    //
    // A packet cut short never wedges the reader: in every state, a packet
    // left incomplete for longer than the fragment time-out is dropped. While
    // a session is up that ends the session (the stream failed); in the
    // other states only the partial bytes go, so the next packet is read as
    // it comes.

    void StlConnectionImpl::RestartFragmentTimer()
    {
        m_fragmentTimer.Start([this] { FragmentationTimeout(); }, *m_param.fragmentTimeoutMs);
    }

    void StlConnectionImpl::FragmentationTimeout()
    {
        m_thread.Assert();
        if (State() == St::stConnected)
        {
            BeginDiscFlow();
            DispatchNow(EvErr(DiscCause::dcPacketRecvTimeout));
            return;
        }
        // No session to end: only the partial packet goes, so that the next
        // packet (a client's connect retry, an answer) is read as it comes.
        if (m_env->reassembler.BufferedSize() > 0)
        {
            m_log.Add(m_tagFsmWarning, "Incomplete packet dropped in state {}: {} bytes", StateName(),
                      m_env->reassembler.BufferedSize());
            m_env->reassembler.Reset();
        }
    }
}
