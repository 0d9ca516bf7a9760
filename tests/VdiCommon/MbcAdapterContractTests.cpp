// The byte-transport contract, run by the session transport over the virtual
// channel and by the in-memory packet channel the tests use in its place.

#include "MediaBridgeControl/MbcTranspContract.h"
#include "Support/LoopbackPacketChannel.h"
#include "VdiCommon/AdapterPair.h"

namespace
{
    // Fits the in-memory packet channel to the shape the typed contract suite takes: a nested
    // Pair, built from a thread and two event receivers, that hands out both ends and cuts or
    // restores the link between them.
    struct LoopbackChannelTraits
    {
        class Pair
        {
        public:
            Pair(iCore::MsgThread& thread, VdiCommon::ILowLevelTransportEvents& a, VdiCommon::ILowLevelTransportEvents& b)
                : m_log(ZevLogV2::RootNode(), "Loopback", false, ZevLogV2::ChildrenDetach::Forbid)
            {
                m_a = m_channel.Factory(0)({thread, m_log, a});
                m_b = m_channel.Factory(1)({thread, m_log, b});
            }
            ~Pair()
            {
                // Takes the ends down A first; left to member destruction, B would go first.
                m_a.reset();
                m_b.reset();
            }
            VdiCommon::ILowLevelTransport& A() { return *m_a; }
            VdiCommon::ILowLevelTransport& B() { return *m_b; }
            void BreakLink() { m_channel.SetLinkUp(false); }
            void RestoreLink() { m_channel.SetLinkUp(true); }

        private:
            // Declared ahead of the ends, so the channel and log outlive them even if the
            // constructor throws halfway and the destructor never runs.
            TestSupport::LoopbackPacketChannel m_channel;
            ZevLogV2::Log m_log;
            std::unique_ptr<VdiCommon::ILowLevelTransport> m_a;
            std::unique_ptr<VdiCommon::ILowLevelTransport> m_b;
        };
    };
}

namespace MbcContract
{
    // Instantiated inside MbcContract because the macro looks up the suite's registered names
    // unqualified.
    INSTANTIATE_TYPED_TEST_SUITE_P(MbcAdapter, MbcTranspContract, testing::Types<AdapterTest::AdapterTraits>);
    INSTANTIATE_TYPED_TEST_SUITE_P(LoopbackPacketChannel, PacketChannelContract, testing::Types<LoopbackChannelTraits>);
}
