// From a decoded request packet to the host's handler: request n reaches
// the n-th handler of the events interface, exactly once, with the packet's
// own record, after the match callback; a packet no handler has is left.

#include "MediaBridgeControl/ControlBytes.h"
#include "MediaBridgeControl/ControlRecorder.h"
#include "MediaBridgeControl/ControlSamples.h"
#include "MbProtocol/PacketFixture.h"
#include "MediaBridgeControl/DataTypes/CommandLists.h"
#include "MediaBridgeControl/MbcDispatch/RequestHandlers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    using namespace MediaBridgeControl;
    using ControlTest::ControlRecorder;

    // Each test turns a sample record into a request packet with Decoded, passes it to a
    // RequestDispatcher bound to a ControlRecorder, and compares the calls the recorder noted with
    // the text ControlRecorder::Call builds for the expected handler. This table is indexed by
    // command number, so its order matters: entry 1 is OnStreamStopData, entry 9 OnDevVolume and
    // entry 13 OnSpkMp3Binary.
    const char* const c_handlers[] = {
        "OnStreamStartData",       "OnStreamStopData",     "OnGlobalState",        "OnDtmfData",
        "OnDtmfPlayer",            "OnDtmfDetector",       "OnSetAudioDeviceRequest",
        "OnSetSpkDigitalLevel",    "OnSetMicDigitalLevel", "OnDevVolume",          "OnMicLevelTrackingEnable",
        "OnAgcCtrl",               "OnTestAudioDev",       "OnSpkMp3Binary",
    };

    // A request packet as the client's protocol object hands it over.
    MbProtocol::Packet Decoded(int cmd, const ZevMeta::ObjectBase& record, const RequestList& list)
    {
        // The command number goes into the header while the body is made from the record alone, so
        // the caller must pass a record of the type that number has in the list.
        return MbProtocol::Packet(1, PacketFixture::Header(true, cmd), ControlBytes::Body(record), list);
    }

    TEST(ControlRequestDispatch, EachRequestReachesItsOwnHandlerOnceAfterTheTrace)
    {
        const RequestList list;
        const std::vector<ControlSamples::Entry> requests = ControlSamples::Requests();
        // A fatal check, because the loop below uses the same n for both the samples and
        // c_handlers and would read past the table if there were more samples than names.
        ASSERT_EQ(requests.size(), std::size(c_handlers));

        ControlRecorder host;
        std::vector<std::string> traced;
        RequestDispatcher dispatcher(host, [&](const MbProtocol::Packet& p, const ZevMeta::Object& record,
                                               const std::string& typeName) {
            // The trace sees the packet's own record, before the handler runs.
            EXPECT_EQ(&record, p.Data().get());
            EXPECT_EQ(typeName, p.CommandType());
            traced.push_back(ControlRecorder::Call(typeName, record));
            // This shows the order: at the first trace of a round the host has 0 calls and traced
            // holds 1 entry, so 0 + 1 equals 1. Had the handler run first, it would be 1 + 1
            // against 1.
            EXPECT_EQ(host.calls.size() + 1, traced.size());
        });
        AddRequestHandlers(dispatcher);

        const ZevMeta::ObjectBase* handedOver = nullptr;
        // Only the address is kept, for comparison with the packet's record while that packet is
        // still alive; a handler given a copy would show a different address.
        host.onRequest = [&](const ZevMeta::ObjectBase& r) { handedOver = &r; };
        for (std::size_t n = 0; n < requests.size(); ++n)
        {
            SCOPED_TRACE(c_handlers[n]);
            const MbProtocol::Packet packet = Decoded(static_cast<int>(n), *requests[n].sample, list);
            // Both lists start empty in each round, otherwise the size comparison in the trace
            // callback and the exact matches below would count earlier requests.
            host.calls.clear();
            traced.clear();
            EXPECT_TRUE(dispatcher.Dispatch(packet));
            EXPECT_EQ(host.calls, std::vector<std::string>{ControlRecorder::Call(c_handlers[n], *requests[n].sample)});
            EXPECT_EQ(traced.size(), 1u);
            EXPECT_EQ(handedOver, packet.Data().get());
        }
    }

    TEST(ControlRequestDispatch, WithoutMatchCallbackTheHandlerStillRuns)
    {
        const RequestList list;
        ControlRecorder host;
        RequestDispatcher dispatcher(host, nullptr);
        AddRequestHandlers(dispatcher);
        const DevVolume volume = ControlSamples::Volume();
        EXPECT_TRUE(dispatcher.Dispatch(Decoded(9, volume, list)));
        EXPECT_EQ(host.calls, std::vector<std::string>{ControlRecorder::Call("OnDevVolume", volume)});
    }

    TEST(ControlRequestDispatch, PacketOfATypeWithoutHandlerIsLeft)
    {
        const RequestList list;
        ControlRecorder host;
        int traces = 0;
        RequestDispatcher dispatcher(host, [&](const MbProtocol::Packet&, const ZevMeta::Object&,
                                               const std::string&) { ++traces; });
        // Two handlers are added by hand instead of the full set, so command 13 still decodes
        // through the list but finds no handler. Dispatch then returns false, and the callback
        // stays silent because it belongs to a match, not to every packet.
        dispatcher.Add(&IMbcClientEvents::OnStreamStartData);
        dispatcher.Add(&IMbcClientEvents::OnDevVolume);
        EXPECT_FALSE(dispatcher.Dispatch(Decoded(13, SpkMp3Binary(), list)));
        EXPECT_TRUE(host.calls.empty());
        EXPECT_EQ(traces, 0);
    }

    // A host that throws is not hidden here: the exception reaches whoever
    // dispatched (the client, which logs it and goes on).
    TEST(ControlRequestDispatch, HandlersExceptionPassesThrough)
    {
        const RequestList list;
        ControlRecorder host;
        // The recorder runs this hook from inside its handler, so the exception starts below
        // Dispatch and has to pass through it to reach the test.
        host.onRequest = [](const ZevMeta::ObjectBase&) { throw std::runtime_error("host failed"); };
        RequestDispatcher dispatcher(host, nullptr);
        AddRequestHandlers(dispatcher);
        EXPECT_THROW(dispatcher.Dispatch(Decoded(1, StreamStopData(), list)), std::runtime_error);
    }
}
