#pragma once
// SessTranspLayer::StlConnection: one end, client or server, of a session
// between two peers over a packet transport that the owner supplies. The
// client opens sessions, pings and retries without end; the server accepts
// sessions and watches the client's pings. The owner gets a session that
// reports when it is connected, delivers the peer's data in order (each Send
// of the peer as one ReceiveData) and reports every loss with a cause.
//
// Made, used and destroyed on one message thread, the one current at its
// construction (a call on another is the fatal assert "Current()"; a relaxed
// message thread may destroy it elsewhere); the owner and the transport must
// outlive it. A client starts connecting by itself once its thread runs.
// Destroying a connection sends nothing and calls nobody.
//
// Usage (on the owner's message thread):
//   StlConnectionParam param;           // isClient, maxPacketSize, the times
//   param.unsentBound = ownersBound;    // stated by the owner, never zero
//   StlConnection client(param, log, owner, transport);
//   // owner.Connected(id): Send while HasSendRoom(), else wait for
//   // owner.SendRoom(id); owner.SendDone tells what became of each Send.
//   client.AbandonSends();              // before the owner lets it go

#include "SessTranspLayer/StlInterfaces.h"
#include "SessTranspLayer/StlStats.h"

#include <memory>

namespace ZevLogV2
{
    class Log;
}

namespace SessTranspLayer
{
    class StlConnectionImpl;

    class StlConnection
    {
    public:
        // Its log node "StlClient" or "StlServer" goes under `log`.
        StlConnection(const StlConnectionParam& param, ZevLogV2::Log& log, IStl2Owner& owner,
                      IStlTransport& transport);
        ~StlConnection();

        StlConnection(const StlConnection&) = delete;
        StlConnection& operator=(const StlConnection&) = delete;

        // Start a session (client); a state without a transition only logs.
        void Connect();
        // Close the session; the peer confirms.
        void Disconnect();
        // One data packet while connected; otherwise logged and dropped.
        // Either way IStl2Owner::SendDone accounts for it, in order.
        void Send(const Utils::ByteArray& data);
        // Accounts for every Send not reported yet, before the connection is
        // destroyed: those the transport reported written (every chunk of
        // them) as written, the rest as lost (what waits here, and what the
        // transport has not told the fate of).
        void AbandonSends();
        bool IsConnected() const;
        // False while the packets held for the transport reach their bound
        // (StlConnectionParam::unsentBound); SendRoom follows.
        bool HasSendRoom() const;
        SrcId GetSrcId() const;
        StlStats GetStats() const;
        // The bytes of a data packet of the current session: it takes the
        // next packet number but is neither sent, logged nor counted. Fatal
        // without a session.
        Utils::ByteArray GetRawPacketToSend(const Utils::ByteArray& data);

    private:
        std::unique_ptr<StlConnectionImpl> m_impl;
    };
}
