/*
 * Carries packets over a shared-memory ring, as its server or its client. SendData cuts the data
 * into pieces and queues them in m_pending; FeedRing moves them on while the ring is connected and
 * has room, called both by SendData and on the ring's events. m_pendingBytes follows the queue and
 * decides HasSendRoom, while m_sendFull remembers that the owner was held back and is due an
 * OnSendRoom. Received data and state notices go through m_recvHold, which keeps their order
 * during a pause.
 */
#include "MediaBridgeControl/ShMemTransp.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/StringUtils.h"
#include "VdiCommon/RoadBounds.h"
#include "ZandorAppSetup/AppSetup.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <fmt/format.h>

namespace MediaBridgeControl
{
    namespace
    {
        using QtSharedMemTransp::Event;
        using QtSharedMemTransp::Status;

        MbcTranspState ConvertState(const Status& status)
        {
            MbcTranspState res;
            switch (status.state)
            {
            case Status::Connected: res.state = TranspState::Connected; break;
            case Status::Disconnected: res.state = TranspState::Disconnected; break;
            // Initial and Error give the same state, so before the first connection the owner
            // reads FatalError; the text is the ring's own.
            case Status::Initial:
            case Status::Error: res.state = TranspState::FatalError; break;
            }
            res.text = status.text;
            return res;
        }
    }

    ShMemArg ShMemArg::GetShMemArg(const std::string& shMemName)
    {
        ESS_ASSERT(!shMemName.empty());
        const AppUtils::ZandorAppMode mode = ZandorAppSetup::AppSetupInstance().Paths().Mode();
        // Either way the pieces are 16384 bytes.
        if (static_cast<int>(mode) >= static_cast<int>(AppUtils::ZandorAppMode::VdiModuleOrvane))
        {
            return ShMemArg{shMemName, 16384, 1};
        }
        return ShMemArg{shMemName, 65536, 4};
    }

    std::string ShMemArg::ToString() const
    {
        return fmt::format("name '{}' buff '{}' chunks '{}'", name, buffSize, chunks);
    }

    ShMemTransp::ShMemTransp(ZevLogV2::Log& log, const ShMemArg& arg, IMbcTranspEvents& events, bool isServer)
        : m_log(log, "ShMemTransp"), m_arg(arg), m_events(events),
          m_recvHold([this](const Utils::ByteArray& data) { m_events.OnRecvData(data); },
                     [this](bool stop) { m_transp->PauseRecv(stop); })
    {
        // The first test guards the division in the second. The quotient is the piece size, which
        // must be at least 1: 3 bytes in 4 chunks would give 0.
        ESS_ASSERT(m_arg.chunks > 0 && m_arg.buffSize / m_arg.chunks > 0);
        m_log.Add(*ZevLogV2::g_info, "{} {}", isServer ? "Server" : "Client", m_arg.ToString());
        auto setup = [&](QtSharedMemTransp::ProfileBase& profile) {
            profile.name = Utils::LocaleStringToUnicode(m_arg.name);
            profile.callback = [this](const Event& event) { OnTranspEvent(event); };
            profile.pollMs = 50;
            profile.timeoutMs = 1000;
            // The same factor bounds m_pending in HasSendRoom.
            profile.queueFactor = VdiCommon::RoadBounds::c_shMemUnsentRings;
        };
        if (isServer)
        {
            QtSharedMemTransp::ServerProfile profile;
            setup(profile);
            // Only the server's profile is given the ring sizes. On the client, buffSize still
            // sets the piece size and the send bound.
            profile.toClientSize = m_arg.buffSize;
            profile.toServerSize = m_arg.buffSize;
            m_transp = QtSharedMemTransp::CreateServer(profile);
        }
        else
        {
            QtSharedMemTransp::ClientProfile profile;
            setup(profile);
            m_transp = QtSharedMemTransp::CreateClient(profile);
        }
    }

    ShMemTransp::~ShMemTransp()
    {
        // Pieces the ring has not taken yet are discarded, not flushed.
        m_pending.clear();
        m_transp.reset();
    }

    void ShMemTransp::SendData(const Utils::ByteArray& data)
    {
        const Status::State state = m_transp->GetStatus().state;
        if (state != Status::Initial && state != Status::Connected)
        {
            // After the end the ring transport answers with its error state.
            m_transp->Send(data);
            return;
        }
        // With 65536 bytes in 4 chunks, a send of 40000 bytes becomes pieces of 16384, 16384 and
        // 7232. In the Initial state they simply wait in the queue.
        for (const Utils::ByteArray& piece : data.SplitBySize(m_arg.buffSize / m_arg.chunks))
        {
            m_pending.push_back(piece);
            m_pendingBytes += piece.Size();
        }
        // Pieces still here when the ring has connected but its posted
        // notice has not been handled yet go now, behind the older ones.
        FeedRing();
        // Tested after FeedRing, so only what the ring did not take counts.
        if (!HasSendRoom())
        {
            m_sendFull = true;
        }
    }

    void ShMemTransp::FeedRing()
    {
        if (m_transp->GetStatus().state != Status::Connected)
        {
            return;
        }
        // The front piece goes in whole or waits, and nothing overtakes it: with room for 10000
        // bytes, a 16384-byte piece also holds back a 100-byte one behind it.
        while (!m_pending.empty() && m_pending.front().Size() <= m_transp->SendRoom())
        {
            const Utils::ByteArray piece = m_pending.front();
            // Queue and byte count are brought up to date before Send, so an event raised inside
            // it would not find this piece again.
            m_pending.pop_front();
            m_pendingBytes -= piece.Size();
            m_transp->Send(piece);
        }
    }

    bool ShMemTransp::HasSendRoom() const
    {
        // Counts the queue alone, not what lies in the ring. Reaching the bound exactly already
        // means full.
        return static_cast<double>(m_pendingBytes) <
               static_cast<double>(m_arg.buffSize) * VdiCommon::RoadBounds::c_shMemUnsentRings;
    }

    void ShMemTransp::CheckSendRoom()
    {
        if (m_sendFull && HasSendRoom())
        {
            // Cleared before the call, because the owner may send from OnSendRoom and fill the
            // queue again; clearing afterwards would wipe out that new mark.
            m_sendFull = false;
            m_events.OnSendRoom();
        }
    }

    void ShMemTransp::PauseRecv(bool paused) { m_recvHold.Pause(paused); }

    MbcTranspState ShMemTransp::GetState() const { return ConvertState(m_transp->GetStatus()); }

    void ShMemTransp::Disconnect(bool)
    {
        // Neither value of the argument changes the connection, so no OnStateChanged follows from
        // this call.
        m_log.Add(*ZevLogV2::g_warning, "Disconnect/Restart doesn't supported");
    }

    void ShMemTransp::OnTranspEvent(const Event& event)
    {
        switch (event.tag)
        {
        case Event::StateChanged:
        {
            const Status status = m_transp->GetStatus();
            m_log.Add(*ZevLogV2::g_info, L"STATE {} >> {}", status.ToString(), ConvertState(status).ToString());
            if (status.state == Status::Connected)
            {
                // Before the notice below, so that pieces queued ahead of the connection enter the
                // ring before anything the owner sends on hearing of it.
                FeedRing();
                CheckSendRoom();
            }
            // Behind what a paused owner still holds.
            m_recvHold.Notice([this] { m_events.OnStateChanged(); });
            break;
        }
        case Event::Data: m_recvHold.Received(event.data); break;
        case Event::SendBuffEmpty:
            // Feeding comes first, since it lowers the byte count that CheckSendRoom then looks
            // at.
            FeedRing();
            CheckSendRoom();
            break;
        case Event::None: break;
        }
    }
}
