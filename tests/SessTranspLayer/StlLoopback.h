#pragma once
// Test kit of the session connection tests:
//  - StlLoopbackEnd: one end of an in-memory packet transport; what one end
//    sends is posted to the other end's user (never delivered inside Send),
//    through an optional filter that may change or drop it; every chunk sent
//    is kept for inspection; bytes (posted, or delivered at once),
//    connection reports and errors can be injected. With a room set it takes only that many chunks (CanSend),
//    counts a Send beyond it, and GiveRoom adds room and tells its user.
//    Every chunk is numbered as taken; one written at once has its fate
//    told inside Send. With holdWrites set it keeps what is sent unwritten
//    (as a channel that does not take its queue), until WriteHeld sends it
//    on in order, or the test tells the fate of a held chunk (TellFate).
//  - StlRecorder: an IStl2Owner that journals what it hears and keeps the
//    messages it received and what became of its sends.
//  - StlPair: a client and a server connection over two joined ends, made
//    and destroyed on a message thread of their own, logging into a capture
//    of their own ("R.StlPair.StlClient", "R.StlPair.StlServer"); its client
//    can be replaced by a new one, as a peer process that restarts.

#include "ESS/ErrorsSubsystem.h"
#include "SessTranspLayer/StlConnection.h"
#include "SessTranspLayer/StlPacketSerializer.h"
#include "Support/Journal.h"
#include "ZevLogV2/LogCapture.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace StlTest
{
    class StlLoopbackEnd : public SessTranspLayer::IStlTransport, public iCore::MsgObject
    {
    public:
        using Filter = std::function<bool(Utils::ByteArray& chunk)>;

        explicit StlLoopbackEnd(bool connected) : m_connected(connected) {}

        void Join(StlLoopbackEnd& peer)
        {
            m_peer = &peer;
            peer.m_peer = this;
        }

        bool IsConnected() const override { return m_connected; }
        void SetUser(SessTranspLayer::IStlTransport2Owner& user) override { m_user = &user; }

        bool CanSend(std::size_t chunks) const override { return !room || *room >= chunks; }

        void Send(const Utils::ByteArray& chunk) override
        {
            if (room)
            {
                if (*room == 0)
                {
                    ++sentBeyondRoom;
                }
                else
                {
                    --*room;
                }
            }
            const std::uint64_t number = sent.size();
            sent.push_back(chunk);
            if (holdWrites)
            {
                m_held.push_back(Held{number, chunk, false});
                ++m_unwritten;
                return;
            }
            Write(chunk);
            m_user->OnChunkFate(number, SessTranspLayer::ChunkFate::Written);
        }

        std::size_t UnwrittenChunks() const override { return m_unwritten; }
        std::uint64_t ChunksTaken() const override { return sent.size(); }

        // The held chunks whose fate is not told yet are written, in order.
        void WriteHeld()
        {
            std::vector<Held> held;
            held.swap(m_held);
            for (const Held& chunk : held)
            {
                if (!chunk.told)
                {
                    Tell(chunk, SessTranspLayer::ChunkFate::Written);
                }
            }
        }

        // The fate of the `index`th chunk held (counted since the holding
        // began); a written one goes to the peer.
        void TellFate(std::size_t index, SessTranspLayer::ChunkFate fate)
        {
            Held& chunk = m_held.at(index);
            ESS_ASSERT(!chunk.told);
            chunk.told = true;
            Tell(chunk, fate);
        }

        // Posted to this end's user, as a delivery from the peer.
        void Inject(const Utils::ByteArray& bytes)
        {
            PutFunctor([this, bytes] { Deliver(bytes); });
        }
        // Delivered to this end's user at once, on the caller's thread.
        void Deliver(const Utils::ByteArray& bytes) { m_user->OnDataReceived(bytes); }
        void ReportConnected()
        {
            m_connected = true;
            m_user->OnConnected();
        }
        void ReportError(const std::wstring& text) { m_user->OnError(text); }
        void GiveRoom(std::size_t chunks)
        {
            room = room.value_or(0) + chunks;
            m_user->OnSendRoom();
        }

        // The packets among the chunks sent so far (chunks reassembled).
        std::vector<SessTranspLayer::StlPacket> SentPackets() const
        {
            SessTranspLayer::StlPacketSerializer reader;
            std::vector<SessTranspLayer::StlPacket> packets;
            for (const Utils::ByteArray& chunk : sent)
            {
                SessTranspLayer::StlPacketSerializer::ParseResult r = reader.ProcessData(chunk);
                if (r.packet)
                {
                    packets.push_back(*r.packet);
                }
            }
            return packets;
        }

        Filter toPeer;  // applied to what goes to the peer
        std::vector<Utils::ByteArray> sent;
        std::optional<std::size_t> room;   // none: no limit
        std::size_t sentBeyondRoom = 0;
        bool holdWrites = false;

    private:
        struct Held
        {
            std::uint64_t number;
            Utils::ByteArray bytes;
            bool told;
        };

        void Tell(const Held& chunk, SessTranspLayer::ChunkFate fate)
        {
            --m_unwritten;
            if (fate == SessTranspLayer::ChunkFate::Written)
            {
                Write(chunk.bytes);
            }
            m_user->OnChunkFate(chunk.number, fate);
        }

        void Write(const Utils::ByteArray& chunk)
        {
            Utils::ByteArray copy(chunk.Data(), chunk.Size());
            if (m_peer != nullptr && (!toPeer || toPeer(copy)))
            {
                m_peer->Inject(copy);
            }
        }

        bool m_connected;
        StlLoopbackEnd* m_peer = nullptr;
        SessTranspLayer::IStlTransport2Owner* m_user = nullptr;
        std::vector<Held> m_held;
        std::size_t m_unwritten = 0;
    };

    class StlRecorder : public SessTranspLayer::IStl2Owner
    {
    public:
        void Connected(SessTranspLayer::SrcId) override { journal.Add("connected"); }
        void ReceiveData(const Utils::ByteArray& data, SessTranspLayer::SrcId) override
        {
            received.push_back(data);
            journal.Add("data " + std::to_string(data.Size()));
        }
        void Disconnected(SessTranspLayer::DiscCause cause, SessTranspLayer::SrcId) override
        {
            journal.Add("disc " + cause.ToString());
        }
        void SendRoom(SessTranspLayer::SrcId) override { journal.Add("room"); }
        void SendDone(std::size_t written, std::size_t lost, SessTranspLayer::SrcId) override
        {
            outcomes.insert(outcomes.end(), written, true);
            outcomes.insert(outcomes.end(), lost, false);
        }

        TestSupport::Journal journal;
        std::vector<Utils::ByteArray> received;  // on the connection's thread only
        std::vector<bool> outcomes;              // of the Sends, in order: true written; on the thread only
    };

    // Quick timers by default, so that time-outs show within a test. The
    // bound of the unsent packets is the one the bridge gives its engine.
    inline SessTranspLayer::StlConnectionParam Param(bool client, std::uint32_t respMs = 2000,
                                                     std::uint32_t pingMs = 3000)
    {
        SessTranspLayer::StlConnectionParam p;
        p.isClient = client ? 1 : 0;
        p.maxPacketSize = 1560;
        p.respTimeoutMs = respMs;
        p.pingPeriodMs = pingMs;
        p.fragmentTimeoutMs = 1200;
        p.unsentBound = {64, 1024 * 1024};
        return p;
    }

    class StlPair
    {
    public:
        StlPair(const SessTranspLayer::StlConnectionParam& clientParam,
                const SessTranspLayer::StlConnectionParam& serverParam, bool transportConnected = true)
            : m_thread(std::make_unique<iCore::MsgThread>("StlPair", Platform::Thread::NormalPriority, true,
                                                          iCore::MsgThreadStrict))
        {
            Run([&] {
                m_log = std::make_unique<ZevLogV2::Log>(m_capture.root.RootNode(), "StlPair", false,
                                                        ZevLogV2::ChildrenDetach::Forbid);
                clientEnd = std::make_unique<StlLoopbackEnd>(transportConnected);
                serverEnd = std::make_unique<StlLoopbackEnd>(transportConnected);
                clientEnd->Join(*serverEnd);
                server = std::make_unique<SessTranspLayer::StlConnection>(serverParam, *m_log, serverOwner, *serverEnd);
                client = std::make_unique<SessTranspLayer::StlConnection>(clientParam, *m_log, clientOwner, *clientEnd);
            });
        }

        ~StlPair()
        {
            // The ends first: their posted deliveries go with them.
            Run([&] {
                clientEnd.reset();
                serverEnd.reset();
                client.reset();
                server.reset();
                m_log.reset();
            });
        }

        void Run(const std::function<void()>& fn) { iCore::MsgThreadFnBlocked(*m_thread, fn); }

        // The log lines written so far, "<node path>|<tag>|<text>"; read on
        // the connections' thread, which writes them.
        std::vector<std::string> LogLines()
        {
            std::vector<std::string> lines;
            Run([&] { lines = m_capture.Lines(); });
            return lines;
        }

        // The client goes, as a peer process that restarts, and a new one
        // with these parameters takes its end and its owner.
        void ReplaceClient(const SessTranspLayer::StlConnectionParam& param)
        {
            Run([&] {
                client.reset();
                client = std::make_unique<SessTranspLayer::StlConnection>(param, *m_log, clientOwner, *clientEnd);
            });
        }

        // Both sides connected.
        bool WaitConnected()
        {
            return clientOwner.journal.WaitForSize(1) && serverOwner.journal.WaitForSize(1);
        }

        StlRecorder clientOwner;
        StlRecorder serverOwner;
        std::unique_ptr<StlLoopbackEnd> clientEnd;
        std::unique_ptr<StlLoopbackEnd> serverEnd;
        std::unique_ptr<SessTranspLayer::StlConnection> client;
        std::unique_ptr<SessTranspLayer::StlConnection> server;

    private:
        // Declared first: it outlives the log node and the thread.
        LogTest::CapturedRoot m_capture;
        std::unique_ptr<iCore::MsgThread> m_thread;
        std::unique_ptr<ZevLogV2::Log> m_log;
    };
}
