#pragma once
// Two MbcAdapter transports, a client (A) and a server (B), over one
// in-memory packet channel; what the contract suite and the adapter's own
// tests run on. Made and destroyed on the owners' message thread.

#include "Support/LoopbackPacketChannel.h"
#include "VdiCommon/MbcAdapter.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <memory>

namespace AdapterTest
{
    class AdapterPair
    {
    public:
        AdapterPair(iCore::MsgThread& thread, MediaBridgeControl::IMbcTranspEvents& a,
                    MediaBridgeControl::IMbcTranspEvents& b, std::size_t channelPacketSize = 1600,
                    bool autoReconnect = true)
            : channel(channelPacketSize),
              m_log(ZevLogV2::RootNode(), "AdapterPair", false, ZevLogV2::ChildrenDetach::Forbid)
        {
            m_b = VdiCommon::CreateTransport({thread, m_log, true, b, channel.Factory(1), 1560, autoReconnect});
            m_a = VdiCommon::CreateTransport({thread, m_log, false, a, channel.Factory(0), 1560, autoReconnect});
        }

        MediaBridgeControl::IMbcTransp& A() { return *m_a; }
        MediaBridgeControl::IMbcTransp& B() { return *m_b; }
        void BreakLink() { channel.SetLinkUp(false); }
        void RestoreLink() { channel.SetLinkUp(true); }
        // The server goes away for good.
        void DestroyB() { m_b.reset(); }

        TestSupport::LoopbackPacketChannel channel;

    private:
        ZevLogV2::Log m_log;
        std::unique_ptr<MediaBridgeControl::IMbcTransp> m_a;
        std::unique_ptr<MediaBridgeControl::IMbcTransp> m_b;
    };

    struct AdapterTraits
    {
        static constexpr bool kKeepsUnits = true;
        using Pair = AdapterPair;
    };
}
