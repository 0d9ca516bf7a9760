/*
 * Runs a WebSocket transport server on the host's thread and turns its events into text lines that
 * a test can wait for. Construction, queries, sends and teardown go through host.Run, so the
 * fixture's own calls on srv stay on that thread. The subscriber fills the events journal, and
 * WaitListening reads the port from there instead of asking the server.
 */
#include "SrvFixture.h"

#include "Utils/StringUtils.h"

#include <boost/algorithm/string/join.hpp>

namespace BridgeTest
{
    using OrvaneVdi::Common::IWsTransp;

    SrvFixture::SrvFixture(const OrvaneVdi::Common::PortSet& ports, int port)
    {
        host.Run([&] {
            const ZevWebSock::WebSockSrvOptions options(ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, port), "test",
                                                        nullptr);
            srv = std::make_unique<OrvaneVdi::Common::WsTranspSrv>(log.Node(), options, ports);
            m_subscription = srv->Subscribe([this](const IWsTransp::Event& event) {
                // A subscriber asks Connected() from its handler, as the bridge does.
                if (const auto* e = std::get_if<IWsTransp::EvState>(&event))
                    events.Add(std::string("state ") + (e->connected ? "1" : "0") +
                               (!e->connected && srv->Connected() ? " while still connected" : ""));
                else if (const auto* e = std::get_if<IWsTransp::EvData>(&event))
                    events.Add("data " + Utils::WstringToUtf8(e->text));
                else if (const auto* e = std::get_if<IWsTransp::EvError>(&event))
                    events.Add("error " + Utils::WstringToUtf8(e->text));
                else if (const auto* e = std::get_if<IWsTransp::EvStartListening>(&event))
                    events.Add("listen " + std::to_string(e->addr.Port()));
                else if (std::holds_alternative<IWsTransp::EvSendRoom>(event))
                    events.Add("room");
                else if (const auto* e = std::get_if<IWsTransp::EvUnread>(&event))
                    events.Add("unread " + Utils::WstringToUtf8(boost::algorithm::join(e->texts, L"|")) +
                               (e->connectionUp ? " answerable" : " unanswerable"));
                // The journal entry is added first, so a test's callback already finds the event
                // it is handling in events.
                if (onEvent) onEvent(event);
            });
        });
    }

    SrvFixture::~SrvFixture()
    {
        host.Run([this] {
            // The subscription goes first: reset() nulls srv before the server's destructor runs,
            // so a handler still subscribed would call Connected() through a null pointer on a
            // late "state 0".
            m_subscription.reset();
            srv.reset();
        });
    }

    int SrvFixture::WaitListening()
    {
        const int i = WaitEntry(events, "listen ");
        if (i < 0) return -1;
        // Skips the 7 characters of "listen ", so "listen 50123" gives 50123.
        return std::stoi(events.Entries()[std::size_t(i)].substr(7));
    }

    bool SrvFixture::Connected()
    {
        bool connected = false;
        // The lambda writes a local by reference, so Run must not return before it has finished.
        host.Run([&] { connected = srv->Connected(); });
        return connected;
    }

    bool SrvFixture::HasSendRoom()
    {
        bool room = false;
        host.Run([&] { room = srv->HasSendRoom(); });
        return room;
    }

    void SrvFixture::Send(const std::wstring& text)
    {
        host.Run([&] { srv->Send(text); });
    }
}
