#pragma once
// Two MbcAdapter transports, a client (A) and a server (B), over one
// in-memory packet channel; what the contract suite and the adapter's own
// tests run on. Made and destroyed on the owners' message thread. They log
// into a capture of the pair's own, under "R.Client" (A) and "R.Server" (B).

#include "Support/LoopbackPacketChannel.h"
#include "VdiCommon/MbcAdapter.h"
#include "ZevLogV2/LogCapture.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <memory>
#include <string>
#include <vector>

namespace AdapterTest
{
    class AdapterPair
    {
    public:
        AdapterPair(iCore::MsgThread& thread, MediaBridgeControl::IMbcTranspEvents& a,
                    MediaBridgeControl::IMbcTranspEvents& b, std::size_t channelPacketSize = 1600,
                    bool autoReconnect = true)
            : channel(channelPacketSize),
              m_logA(m_capture.root.RootNode(), "Client", false, ZevLogV2::ChildrenDetach::Forbid),
              m_logB(m_capture.root.RootNode(), "Server", false, ZevLogV2::ChildrenDetach::Forbid)
        {
            m_b = VdiCommon::CreateTransport({thread, m_logB, true, b, channel.Factory(1), 1560, autoReconnect});
            m_a = VdiCommon::CreateTransport({thread, m_logA, false, a, channel.Factory(0), 1560, autoReconnect});
        }

        MediaBridgeControl::IMbcTransp& A() { return *m_a; }
        MediaBridgeControl::IMbcTransp& B() { return *m_b; }
        void BreakLink() { channel.SetLinkUp(false); }
        void RestoreLink() { channel.SetLinkUp(true); }
        // The server goes away for good.
        void DestroyB() { m_b.reset(); }
        // The log lines written so far, "<node path>|<tag>|<text>"; on the
        // owners' thread, which writes them.
        std::vector<std::string> LogLines() const { return m_capture.Lines(); }

        TestSupport::LoopbackPacketChannel channel;

    private:
        LogTest::CapturedRoot m_capture;
        ZevLogV2::Log m_logA;
        ZevLogV2::Log m_logB;
        std::unique_ptr<MediaBridgeControl::IMbcTransp> m_a;
        std::unique_ptr<MediaBridgeControl::IMbcTransp> m_b;
    };

    struct AdapterTraits
    {
        static constexpr bool kKeepsUnits = true;
        using Pair = AdapterPair;
    };
}
