#include "MediaBridgeControl/ShMemTransp.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/StringUtils.h"
#include "ZandorAppSetup/AppSetup.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <fmt/format.h>

namespace MediaBridgeControl
{
    namespace
    {
        using QtSharedMemTransp::Event;
        using QtSharedMemTransp::Status;

        // The most arrays held while the other side has not attached; the
        // next one goes to the ring, which refuses it in that state.
        constexpr std::size_t c_maxPending = 32;

        MbcTranspState ConvertState(const Status& status)
        {
            MbcTranspState res;
            switch (status.state)
            {
            case Status::Connected: res.state = TranspState::Connected; break;
            case Status::Disconnected: res.state = TranspState::Disconnected; break;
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
        : m_log(log, "ShMemTransp"), m_arg(arg), m_events(events)
    {
        ESS_ASSERT(m_arg.chunks > 0 && m_arg.buffSize / m_arg.chunks > 0);
        m_log.Add(*ZevLogV2::g_info, "{} {}", isServer ? "Server" : "Client", m_arg.ToString());
        auto setup = [&](QtSharedMemTransp::ProfileBase& profile) {
            profile.name = Utils::LocaleStringToUnicode(m_arg.name);
            profile.callback = [this](const Event& event) { OnTranspEvent(event); };
            profile.pollMs = 50;
            profile.timeoutMs = 1000;
            profile.queueFactor = 8.0;
        };
        if (isServer)
        {
            QtSharedMemTransp::ServerProfile profile;
            setup(profile);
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
        m_pending.clear();
        m_transp.reset();
    }

    void ShMemTransp::SendData(const Utils::ByteArray& data)
    {
        const Status::State state = m_transp->GetStatus().state;
        if (state == Status::Initial && m_pending.size() < c_maxPending)
        {
            m_pending.push_back(data);
            return;
        }
        // The bytes form one stream: arrays still held leave first. They are
        // still here when the ring has connected but its posted notice has
        // not been handled yet.
        if (state == Status::Connected)
        {
            FlushPending();
        }
        SendByPieces(data);
    }

    void ShMemTransp::FlushPending()
    {
        while (!m_pending.empty())
        {
            const Utils::ByteArray data = m_pending.front();
            m_pending.pop_front();
            SendByPieces(data);
        }
    }

    void ShMemTransp::SendByPieces(const Utils::ByteArray& data)
    {
        for (const Utils::ByteArray& piece : data.SplitBySize(m_arg.buffSize / m_arg.chunks))
        {
            m_transp->Send(piece);
        }
    }

    MbcTranspState ShMemTransp::GetState() const { return ConvertState(m_transp->GetStatus()); }

    void ShMemTransp::Disconnect(bool)
    {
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
                FlushPending();
            }
            m_events.OnStateChanged();
            break;
        }
        case Event::Data: m_events.OnRecvData(event.data); break;
        case Event::SendBuffEmpty:
        case Event::None: break;
        }
    }
}
