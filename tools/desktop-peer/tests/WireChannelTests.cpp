// The desktop-peer's channel handle over one end of a socket pair, the test
// playing vc-host at the other end: framing both ways, the link's end, and
// each fault switch at its exact packet.

#include "WireChannel.h"

#include "ChannelWire.h"
#include "ZevLogV2/LogCapture.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace
{
    using DesktopPeer::WireFaults;
    using VdiCommon::ChannelReadStatus;
    using VdiCommon::SendDataRes;

    Utils::ByteArray Bytes(const std::string& s) { return Utils::ByteArray(s); }

    // Socket pairs handed out one per connection; the test keeps the host's ends.
    class Wire
    {
    public:
        explicit Wire(const WireFaults& faults = WireFaults())
            : m_factory(DesktopPeer::WireChannelFactory([this] { return NewLink(); }, faults))
        {
        }
        ~Wire()
        {
            for (int fd : m_hostEnds) close(fd);
        }

        std::unique_ptr<VdiCommon::IChannelHandle> Open() { return m_factory(m_log); }

        // The host writes raw bytes on the newest link.
        void HostWrites(const std::string& bytes)
        {
            ASSERT_EQ(write(m_hostEnds.back(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
        }
        void HostSends(const std::string& message)
        {
            const std::vector<std::uint8_t> frame =
                ChannelWire::Frame(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
            HostWrites(std::string(frame.begin(), frame.end()));
        }
        void HostCloses() { shutdown(m_hostEnds.back(), SHUT_WR); }

        // Every message the host got on the newest link so far (all it can read now).
        std::vector<std::string> HostReceived()
        {
            std::vector<std::string> messages;
            std::uint8_t buffer[8192];
            for (ssize_t n; (n = recv(m_hostEnds.back(), buffer, sizeof(buffer), MSG_DONTWAIT)) > 0;)
            {
                m_reader.Feed(std::span<const std::uint8_t>(buffer, std::size_t(n)), [&](std::span<const std::uint8_t> m) {
                    messages.emplace_back(m.begin(), m.end());
                });
            }
            return messages;
        }

    private:
        int NewLink()
        {
            int fds[2];
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return -1;
            m_hostEnds.push_back(fds[1]);
            return fds[0];
        }

        LogTest::CapturedRoot m_capture;
        ZevLogV2::Log m_log{m_capture.root.RootNode(), "Peer"};
        std::vector<int> m_hostEnds;
        ChannelWire::Reader m_reader;
        VdiCommon::CreateChannelFn m_factory;
    };

    // What successive reads give: "<status> <bytes>".
    std::vector<std::string> ReadN(VdiCommon::IChannelHandle& h, int n)
    {
        std::vector<std::string> res;
        for (int i = 0; i < n; ++i)
        {
            const VdiCommon::ChannelReadResult r = h.Read();
            const std::string bytes = r.data.IsNull() ? std::string() : std::string(r.data.Data(), r.data.Data() + r.data.Size());
            res.push_back(r.status.ToString() + " " + bytes);
        }
        return res;
    }

    TEST(WireChannelTests, CarriesOneWholeMessagePerReadAndWrite)
    {
        Wire wire;
        const auto handle = wire.Open();
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(handle->GetMaxPacketSize(), 1600u);
        EXPECT_EQ(ReadN(*handle, 1), std::vector<std::string>{"Ok "});
        wire.HostSends("first");
        wire.HostSends(std::string(1600, 'm'));
        wire.HostSends("third");
        EXPECT_EQ(ReadN(*handle, 4),
                  (std::vector<std::string>{"Ok first", "Ok " + std::string(1600, 'm'), "Ok third", "Ok "}));

        EXPECT_EQ(handle->Write(Bytes("up")), SendDataRes(SendDataRes::Ok));
        EXPECT_EQ(handle->Write(Bytes(std::string(1600, 'u'))), SendDataRes(SendDataRes::Ok));
        EXPECT_EQ(handle->Write(Bytes(std::string(1601, 'x'))), SendDataRes(SendDataRes::Failed));
        EXPECT_EQ(wire.HostReceived(), (std::vector<std::string>{"up", std::string(1600, 'u')}));
    }

    // A host that reads nothing fills the socket: a write then waits for the
    // next try ("TryLater") instead of blocking, so that the host's messages
    // are still read meanwhile, and the packet the socket took only part of
    // arrives whole, once, in its place.
    TEST(WireChannelTests, AHostThatReadsNothingGetsTryLaterWhileItsMessagesAreRead)
    {
        Wire wire;
        const auto handle = wire.Open();
        const auto packet = [](int i) { return std::to_string(i) + std::string(1500, char('a' + i % 26)); };
        int accepted = 0;
        SendDataRes res(SendDataRes::Ok);
        for (; accepted < 100000 && (res = handle->Write(Bytes(packet(accepted)))) == SendDataRes::Ok; ++accepted)
        {
        }
        ASSERT_EQ(res, SendDataRes(SendDataRes::TryLater)) << "after " << accepted << " packets";

        wire.HostSends("meanwhile");
        EXPECT_EQ(ReadN(*handle, 1), std::vector<std::string>{"Ok meanwhile"});

        // The host reads again; the write is made again with the same packet.
        std::vector<std::string> received = wire.HostReceived();
        EXPECT_EQ(handle->Write(Bytes(packet(accepted))), SendDataRes(SendDataRes::Ok));
        EXPECT_EQ(handle->Write(Bytes(packet(accepted + 1))), SendDataRes(SendDataRes::Ok));
        for (const std::string& m : wire.HostReceived()) received.push_back(m);
        ASSERT_EQ(received.size(), std::size_t(accepted + 2));
        for (int i = 0; i < accepted + 2; ++i) EXPECT_EQ(received[std::size_t(i)], packet(i)) << i;
    }

    // A link that ends, or whose framing breaks, reads as closed, after the
    // messages that came before.
    TEST(WireChannelTests, EndOfTheLinkReadsClosed)
    {
        struct Case
        {
            std::string name;
            std::string bytes;   // after one good message
        };
        const std::vector<Case> cases = {
            {"peer closed", ""},
            {"length 0", std::string("\0\0\0\0", 4)},
            {"length 1601", std::string("\0\0\x06\x41", 4)},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            Wire wire;
            const auto handle = wire.Open();
            wire.HostSends("good");
            wire.HostWrites(c.bytes);
            wire.HostCloses();
            EXPECT_EQ(ReadN(*handle, 2), (std::vector<std::string>{"Ok good", "Closed "}));
        }
    }

    TEST(WireChannelTests, FaultSwitchesActAtTheirPacket)
    {
        {
            SCOPED_TRACE("drop after 2, once");
            WireFaults faults;
            faults.dropAfter = 2;
            Wire wire(faults);
            const auto first = wire.Open();
            for (const char* m : {"a", "b", "c"}) wire.HostSends(m);
            EXPECT_EQ(ReadN(*first, 3), (std::vector<std::string>{"Ok a", "Ok b", "Closed "}));
            const auto second = wire.Open();
            for (const char* m : {"d", "e", "f"}) wire.HostSends(m);
            EXPECT_EQ(ReadN(*second, 3), (std::vector<std::string>{"Ok d", "Ok e", "Ok f"}));
        }
        {
            SCOPED_TRACE("stop reading after 1");
            WireFaults faults;
            faults.stopReadingAfter = 1;
            Wire wire(faults);
            const auto handle = wire.Open();
            wire.HostSends("a");
            EXPECT_EQ(ReadN(*handle, 1), std::vector<std::string>{"Ok a"});
            wire.HostSends("b");
            wire.HostCloses();
            EXPECT_EQ(ReadN(*handle, 2), (std::vector<std::string>{"Ok ", "Ok "}));
        }
        {
            SCOPED_TRACE("corrupt packet 2");
            WireFaults faults;
            faults.corruptPacket = 2;
            Wire wire(faults);
            const auto handle = wire.Open();
            for (const char* m : {"abc", "abc", "abc"}) EXPECT_EQ(handle->Write(Bytes(m)), SendDataRes(SendDataRes::Ok));
            EXPECT_EQ(wire.HostReceived(), (std::vector<std::string>{"abc", std::string("a\x9D" "c"), "abc"}));
        }
    }

    // A batch read joins up to N whole packets, in order; the rest waits for
    // the next read.
    TEST(WireChannelTests, ABatchReadJoinsWholePackets)
    {
        WireFaults faults;
        faults.readBatch = 3;
        Wire wire(faults);
        const auto handle = wire.Open();
        for (const char* m : {"a", "bb", "ccc", "dddd"}) wire.HostSends(m);
        EXPECT_EQ(ReadN(*handle, 3), (std::vector<std::string>{"Ok abbccc", "Ok dddd", "Ok "}));
    }

    // A cut writes the first half of one packet, as a message of its own,
    // and then nothing until the link is resumed; the next packet after that
    // goes out whole. Asked for
    // by its number or while the run goes on.
    TEST(WireChannelTests, ACutPacketStallsTheLinkUntilResumed)
    {
        struct Case
        {
            std::string name;
            std::optional<std::uint64_t> cutPacket;
        };
        for (const Case& c : std::vector<Case>{{"packet 2", 2}, {"on request", std::nullopt}})
        {
            SCOPED_TRACE(c.name);
            WireFaults faults;
            faults.cutPacket = c.cutPacket;
            Wire wire(faults);
            const auto handle = wire.Open();
            EXPECT_EQ(handle->Write(Bytes("first")), SendDataRes(SendDataRes::Ok));
            if (!c.cutPacket) DesktopPeer::RequestCut();
            for (const char* m : {"abcdef", "lost"}) EXPECT_EQ(handle->Write(Bytes(m)), SendDataRes(SendDataRes::Ok));
            DesktopPeer::RequestResume();
            EXPECT_EQ(handle->Write(Bytes("after")), SendDataRes(SendDataRes::Ok));
            EXPECT_EQ(wire.HostReceived(), (std::vector<std::string>{"first", "abc", "after"}));
        }
    }
}
