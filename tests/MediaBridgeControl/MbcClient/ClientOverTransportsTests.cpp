// The control client over real byte transports, with a controller at the
// other end: the session transport over an in-memory packet channel, and
// TCP on loopback. Requests reach the host in order and every answer comes
// back as the right response; the transport drops in the middle of an
// exchange and comes back, and the exchange goes on on the new connection.

#include "ClientFixture.h"
#include "MediaBridgeControl/TcpTransp.h"
#include "Support/LoopbackPacketChannel.h"
#include "Support/WaitUntil.h"
#include "VdiCommon/MbcAdapter.h"
#include "ZevNet/HostAddr.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
    using namespace MediaBridgeControl;
    using namespace ControlTest;

    // The controller's end of the link: its byte transport and protocol.
    class ControllerEnd : public IMbcTranspEvents
    {
    public:
        explicit ControllerEnd(ZevLogV2::Log& log)
            : controller(log, [this](const Utils::ByteArray& b) { transp->SendData(b); })
        {
        }

        void OnStateChanged() override
        {
            const bool now = transp->GetState().state == TranspState::Connected;
            if (now && !connected) controller.Restart();
            connected = now;
        }
        void OnRecvData(const Utils::ByteArray& data) override { controller.Read(data); }

        std::unique_ptr<IMbcTransp> transp;
        Controller controller;
        bool connected = false;
    };

    // The session transport over an in-memory channel: the client's end
    // plays the client of the session, the controller's the server.
    class ChannelLink
    {
    public:
        ClientTranspFactory ClientFactory()
        {
            return [this](iCore::MsgThread& thread, ZevLogV2::Log& log, IMbcTranspEvents& events) {
                return VdiCommon::CreateTransport({thread, log, false, events, m_channel.Factory(0), 1560, true});
            };
        }
        void ConnectController(iCore::MsgThread& thread, ZevLogV2::Log& log, ControllerEnd& end)
        {
            end.transp = VdiCommon::CreateTransport({thread, log, true, end, m_channel.Factory(1), 1560, true});
        }
        void Drop(ControllerEnd&) { m_channel.SetLinkUp(false); }
        void Restore(iCore::MsgThread&, ZevLogV2::Log&, ControllerEnd&) { m_channel.SetLinkUp(true); }

    private:
        TestSupport::LoopbackPacketChannel m_channel{1600};
    };

    // TCP: the client's end listens (port 0) and serves one controller at a
    // time; a dropped controller is replaced by a new connection.
    class TcpLink
    {
    public:
        ClientTranspFactory ClientFactory()
        {
            return [this](iCore::MsgThread&, ZevLogV2::Log& log, IMbcTranspEvents& events) {
                return CreateTcpServerTransp(log, 0, events, &m_bound);
            };
        }
        void ConnectController(iCore::MsgThread&, ZevLogV2::Log& log, ControllerEnd& end)
        {
            end.transp = CreateTcpClientTransp(log, ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, m_bound.Port()), end);
        }
        void Drop(ControllerEnd& end)
        {
            end.transp.reset();
            end.connected = false;
        }
        void Restore(iCore::MsgThread& thread, ZevLogV2::Log& log, ControllerEnd& end)
        {
            ConnectController(thread, log, end);
        }

    private:
        ZevNet::HostAddr m_bound;
    };

    template<class Link>
    class ControlClientOverTransport : public testing::Test
    {
    protected:
        ControlClientOverTransport()
        {
            thread.Run([&] {
                client = CreateClientOver(log.node, host, link.ClientFactory());
                end = std::make_unique<ControllerEnd>(log.node);
                link.ConnectController(thread.Thread(), log.node, *end);
            });
        }
        ~ControlClientOverTransport() override
        {
            thread.Run([&] {
                client.reset();
                end.reset();
            });
        }

        bool On(const std::function<bool()>& condition)
        {
            return TestSupport::WaitUntil([&] {
                bool done = false;
                thread.Run([&] { done = condition(); });
                return done;
            });
        }
        bool BothConnected()
        {
            return On([&] { return end->connected && client->GetState().state == TranspState::Connected; });
        }

        // The controller sends n requests (levels first..first+n-1); the host
        // answers each with an Error naming the level, from its handler.
        void Exchange(int first, int n)
        {
            thread.Run([&] {
                end->controller.responses.clear();
                for (int level = first; level < first + n; ++level)
                {
                    SetSpkDigitalLevel r;
                    r.m_level = level;
                    end->controller.Send(r, level, -level);
                }
            });
            std::vector<std::wstring> answers;
            ASSERT_TRUE(On([&] {
                answers.clear();
                for (const Response& a : end->controller.responses)
                {
                    EXPECT_EQ(a.header.cmd, 0);
                    EXPECT_EQ(a.header.req, 0);
                    const std::wstring text = boost::dynamic_pointer_cast<Error>(a.record)->m_err;
                    if (text != L"level 999") answers.push_back(text);     // the request caught by a drop
                }
                return answers.size() >= static_cast<std::size_t>(n);
            }));
            std::vector<std::wstring> expected;
            for (int level = first; level < first + n; ++level) expected.push_back(L"level " + std::to_wstring(level));
            EXPECT_EQ(answers, expected);
        }

        OwnThread thread;
        CapturedLog log;
        ControlRecorder host;
        Link link;
        std::unique_ptr<IMbcClient> client;
        std::unique_ptr<ControllerEnd> end;
    };

    using Links = testing::Types<ChannelLink, TcpLink>;
    TYPED_TEST_SUITE(ControlClientOverTransport, Links);

    TYPED_TEST(ControlClientOverTransport, RequestsAndAnswersSurviveADroppedTransport)
    {
        this->thread.Run([&] {
            this->host.onRequest = [this](const ZevMeta::ObjectBase& r) {
                Error e;
                e.m_err = L"level " + std::to_wstring(static_cast<const SetSpkDigitalLevel&>(r).m_level);
                this->client->SendError(e);
            };
        });
        ASSERT_TRUE(this->BothConnected());
        this->Exchange(1, 20);

        // The link goes in the middle of an exchange: a request is on its way.
        this->thread.Run([&] {
            SetSpkDigitalLevel r;
            r.m_level = 999;
            this->end->controller.Send(r);
            this->link.Drop(*this->end);
        });
        ASSERT_TRUE(this->On([&] { return this->client->GetState().state != TranspState::Connected; }));
        this->thread.Run([&] {
            // Sends without a connection are refused, not kept.
            this->client->SendMicTracking(1);
            EXPECT_EQ(this->log.With("'SendMicTracking' is ignored due to empty protocol").size(), 1u);
            this->link.Restore(this->thread.Thread(), this->log.node, *this->end);
        });
        ASSERT_TRUE(this->BothConnected());
        this->Exchange(100, 20);

        this->thread.Run([&] {
            // Requests reached the host in the order sent; the one in flight
            // at the drop came at most once, in its place.
            std::vector<std::string> levels;
            for (const std::string& c : this->host.calls)
            {
                if (c != "OnTranspStateChanged") levels.push_back(c);
            }
            std::vector<std::string> expected;
            const auto call = [](int level) {
                SetSpkDigitalLevel r;
                r.m_level = level;
                return ControlRecorder::Call("OnSetSpkDigitalLevel", r);
            };
            for (int l = 1; l <= 20; ++l) expected.push_back(call(l));
            if (levels.size() == 41) expected.push_back(call(999));
            for (int l = 100; l < 120; ++l) expected.push_back(call(l));
            EXPECT_EQ(levels, expected);
            EXPECT_GE(std::count(this->host.calls.begin(), this->host.calls.end(), "OnTranspStateChanged"), 3);
        });
    }
}
