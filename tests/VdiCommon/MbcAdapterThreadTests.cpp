// The adapter belongs to the owner's thread: every entry, from its owner or
// from its channel, called on any other thread is the fatal "Current()".

#include "VdiCommon/MbcAdapter.h"

#include "MediaBridgeControl/MbcTranspContract.h"
#include "Support/DeathTest.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
    // A channel that never opens; it only lets the test reach the adapter
    // as the channel's events.
    class ClosedChannel : public VdiCommon::ILowLevelTransport
    {
    public:
        void SendPacket(const Utils::ByteArray&, const VdiCommon::SendResFn& result) override
        {
            // Answers inside the call itself, so a send that did get this far would still end in
            // one result.
            result(VdiCommon::SendDataRes::Failed);
        }
        void Start() override {}
    };

    // One row of the table below. The call takes both interfaces so that a single signature serves
    // the owner's entries and the channel's; each row uses one and leaves the other unnamed.
    struct Entry
    {
        std::string name;
        std::function<void(MediaBridgeControl::IMbcTransp&, VdiCommon::ILowLevelTransportEvents&)> call;
    };

    // Makes the adapter on its owner's thread, then makes the call on the
    // test's thread.
    void CallFromAnotherThread(const Entry& entry)
    {
        // Locals are destroyed in reverse order, so the transport, declared last, goes before the
        // log, the recorder and the thread it was given.
        MbcContract::ThreadHost host;
        MbcContract::Recorder events(host.Thread());
        std::unique_ptr<ZevLogV2::Log> log;
        // Set by the channel factory while CreateTransport runs, and dereferenced after Run; the
        // factory must have been called by then.
        VdiCommon::ILowLevelTransportEvents* channelEvents = nullptr;
        std::unique_ptr<MediaBridgeControl::IMbcTransp> transport;
        host.Run([&] {
            log = std::make_unique<ZevLogV2::Log>(ZevLogV2::RootNode(), "Elsewhere", false,
                                                  ZevLogV2::ChildrenDetach::Forbid);
            transport = VdiCommon::CreateTransport({host.Thread(), *log, false, events,
                                                    [&](const VdiCommon::LlEnvToCreate& env) {
                                                        // Keeps the address of the events object, not of
                                                        // env, which is only a parameter of this call.
                                                        channelEvents = &env.m_events;
                                                        return std::make_unique<ClosedChannel>();
                                                    },
                                                    boost::none, true});
        });
        // If this call returned, the function would end normally and the case would miss its
        // expected signal.
        entry.call(*transport, *channelEvents);
    }

    TEST(MbcAdapterThreadDeathTest, EveryEntryOffTheOwnersThreadIsFatal)
    {
        using Transport = MediaBridgeControl::IMbcTransp;
        using Channel = VdiCommon::ILowLevelTransportEvents;
        // Eight rows go through the transport and four through the channel's events. The table is
        // kept by hand: a method added to either interface is not covered until it gets a row.
        const std::vector<Entry> entries = {
            {"SendData", [](Transport& t, Channel&) { t.SendData(Utils::ByteArray(std::string("x"))); }},
            {"GetState", [](Transport& t, Channel&) { t.GetState(); }},
            {"GetStateKind", [](Transport& t, Channel&) { t.GetStateKind(); }},
            {"Disconnect", [](Transport& t, Channel&) { t.Disconnect(true); }},
            {"HasSendRoom", [](Transport& t, Channel&) { t.HasSendRoom(); }},
            {"PauseRecv", [](Transport& t, Channel&) { t.PauseRecv(true); }},
            {"AbandonSends", [](Transport& t, Channel&) { t.AbandonSends(); }},
            {"ReportsSendDone", [](Transport& t, Channel&) { t.ReportsSendDone(); }},
            {"OnConnected", [](Transport&, Channel& c) { c.OnConnected(true, 1600); }},
            {"OnDataRecv", [](Transport&, Channel& c) { c.OnDataRecv(Utils::ByteArray(std::string("x"))); }},
            {"OnSendRoom", [](Transport&, Channel& c) { c.OnSendRoom(); }},
            {"OnRecvOverflow", [](Transport&, Channel& c) { c.OnRecvOverflow(); }},
        };
        std::vector<TestSupport::DeathCase> cases;
        for (const Entry& entry : entries)
        {
            // The closure copies the entry, so it does not depend on the loop's reference. Both
            // the signal and the "Current()" text are expected, so that a death for another reason
            // does not pass.
            cases.push_back({entry.name, [entry] { CallFromAnotherThread(entry); }, SIGTERM,
                             TestSupport::ContainsInOrder({">>>\nCurrent()\n<<<"})});
        }
        // The loop above only stored closures; each builds its own thread and adapter when it is
        // run.
        TestSupport::ExpectDeaths(cases);
    }
}
