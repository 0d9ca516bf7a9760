// The two command lists: which record each command number stands for, which
// record is quiet, the field names of every description, and one record of
// each kind written and rebuilt through its list's own factory. Also the
// same DevVolume going out as response 4 and as request 9.

#include "MediaBridgeControl/ControlBytes.h"
#include "MediaBridgeControl/ControlSamples.h"
#include "MbProtocol/MbProto.h"
#include "MediaBridgeControl/DataTypes/CommandLists.h"
#include "MediaBridgeControl/DataTypes/Requests.h"
#include "MediaBridgeControl/DataTypes/Responses.h"
#include "Support/DeathTest.h"
#include "ZevLogV2/LogCapture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace
{
    using namespace MediaBridgeControl;
    using ControlBytes::Body;
    using ControlBytes::Hex;
    using ControlSamples::Entry;
    using ControlSamples::Requests;
    using ControlSamples::Responses;
    using ControlSamples::Volume;

    std::string FieldNames(const ZevMeta::ObjectBase& record)
    {
        std::string names;
        for (const ZevMeta::Field& f : record.MetaInfo()->Fields()) names += (names.empty() ? "" : " ") + f.m_name;
        return names;
    }

    void ExpectList(const MbProtocol::CommandList& list, const std::vector<Entry>& entries)
    {
        ASSERT_EQ(list.Size(), entries.size());
        for (std::size_t n = 0; n < entries.size(); ++n)
        {
            const Entry& e = entries[n];
            SCOPED_TRACE(testing::Message() << "command " << n << " " << e.type.name());
            const MbProtocol::CommandId cmd = static_cast<std::int32_t>(n);
            EXPECT_EQ(list.At(cmd).m_typeName, e.type.name());
            EXPECT_EQ(list.TypeToCommand(e.type.name()), cmd);
            EXPECT_EQ(list.At(cmd).m_quiet, e.type == typeid(MicLevelTracking));
            EXPECT_EQ(FieldNames(*e.sample), e.fields);

            // Written, then rebuilt by the list's factory as the packet reader does.
            const Utils::ByteArray body = Body(*e.sample);
            const MbProtocol::RecordPtr back = list.Create(cmd, body);
            ASSERT_TRUE(back);
            const ZevMeta::ObjectBase& rebuilt = *back;
            EXPECT_EQ(typeid(rebuilt), e.type);
            EXPECT_EQ(Hex(Body(*back)), Hex(body));
            EXPECT_EQ(back->ToString(), e.sample->ToString());
        }
    }

    TEST(ControlCommandLists, RequestsInTheirOrderRoundTrip)
    {
        const RequestList list;
        EXPECT_TRUE(list.IsRequest());
        ExpectList(list, Requests());
    }

    TEST(ControlCommandLists, ResponsesInTheirOrderRoundTrip)
    {
        const RespList list;
        EXPECT_FALSE(list.IsRequest());
        ExpectList(list, Responses());
    }

    // One record type, one body: the media side sends it as response 4, the
    // controller as request 9; only the header differs.
    TEST(ControlCommandLists, DevVolumeTravelsAsResponse4AndRequest9)
    {
        using Proto = MbProtocol::MbProto<1, RequestList, RespList>;
        LogTest::CapturedRoot capture;
        ZevLogV2::Log log(capture.root.RootNode(), "T", false, ZevLogV2::ChildrenDetach::Forbid);
        std::vector<Utils::ByteArray> sent;
        const auto keep = [&](const Utils::ByteArray& b) { sent.push_back(b); };
        const auto ignore = [](const MbProtocol::Packet&) { return true; };
        Proto media(true, log, keep, ignore);
        Proto controller(false, log, keep, ignore);

        media.Send(0, 0, Volume());
        controller.Send(0, 0, Volume());
        ASSERT_EQ(sent.size(), 2u);
        const std::size_t h = MbProtocol::HeaderSize();
        const std::string body = Hex(Body(Volume()));
        for (const Utils::ByteArray& packet : sent)
        {
            EXPECT_EQ(Hex(Utils::ByteArray(packet.Data() + h, packet.Size() - h)), body);
        }
        // The flag byte, then the command number (big-endian).
        EXPECT_EQ(Hex(Utils::ByteArray(sent[0].Data(), 5)), "00 00 00 00 04");
        EXPECT_EQ(Hex(Utils::ByteArray(sent[1].Data(), 5)), "01 00 00 00 09");
    }

    TEST(ControlCommandLists, EventKindOutsideItsTableIsFatal)
    {
        TestSupport::ExpectDeath(
            [] {
                ClientEventType t;
                t.SetValueIndex(3);
            },
            SIGTERM, testing::HasSubstr("RawInfo().IsValidIndex(val)"));
    }
}
