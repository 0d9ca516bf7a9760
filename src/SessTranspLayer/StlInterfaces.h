#pragma once
// The types between a session connection, its owner and its packet transport:
//  - StlConnectionParam: how a connection is made;
//  - DiscCause: why a session ended;
//  - IStl2Owner: what the owner hears (session up, data, session down);
//  - IStlTransport: the packet transport under the connection;
//  - IStlTransport2Owner: the transport's callbacks into the connection.
// Every call in either direction happens on the connection's message thread.

#include "SessTranspLayer/StlPacket.h"
#include "Utils/BoundedQueue.h"
#include "Utils/ByteArray.h"
#include "Utils/IBasicInterface.h"
#include "ZevMeta/ZevMetaEnum.h"

#include <boost/optional.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace SessTranspLayer
{
    struct StlConnectionParam
    {
        std::int32_t isClient = 1;          // 1: client; any other value: server
        std::size_t maxPacketSize = 1560;   // the largest chunk handed to the transport; at least 1
        std::uint32_t respTimeoutMs = 8000; // how long a request waits for its answer
        std::uint32_t pingPeriodMs = 12000; // client ping; the server watches resp + ping
        boost::optional<std::uint32_t> fragmentTimeoutMs; // longest gap inside an incomplete packet
        // The packets, and their bytes, held in order while the transport
        // cannot take them: from either bound on, HasSendRoom() is false and
        // the owner waits for SendRoom(). Control packets (connect, ping,
        // answers, close) are always taken, and so is data while full: the
        // owner's own bounds limit the overshoot. No figure here: the owner
        // states it, and a zero bound is refused at construction.
        Utils::QueueBounds unsentBound{};
    };

    class DiscCause : public Utils::ComparableT<DiscCause>, public ZevMeta::SmartEnum
    {
    public:
        enum EnumType
        {
            dcTranspErr = 0,         // the transport reported an error
            dcWrongHeader = 1,       // a packet of the session had a wrong id or number
            dcBadPacket = 2,         // received bytes were dropped while connected
            dcPacketRecvTimeout = 3, // an incomplete packet stayed incomplete too long
            dcRspTimeout = 4,        // an answer or a ping did not come in time
            dcDiscRemote = 5,        // the peer closed the session
            dcDiscByUser = 6,        // this end closed it and the peer confirmed
        };

        static const ZevMeta::EnumRawInfo& RawInfo()
        {
            static constexpr const char* g_names[] = {"dcTranspErr",  "dcWrongHeader", "dcBadPacket",
                                                      "dcPacketRecvTimeout", "dcRspTimeout", "dcDiscRemote",
                                                      "dcDiscByUser"};
            static constexpr ZevMeta::EnumValueInt g_values[] = {0, 1, 2, 3, 4, 5, 6};
            static constexpr ZevMeta::EnumRawInfo g_info{g_names, g_values, 7};
            return g_info;
        }

        ZEV_SMART_ENUM(DiscCause)
    };

    // Implemented by the connection's owner. Every call carries the
    // connection's own source id. ReceiveData and Disconnected run inside a
    // state-machine action: the owner may Send there, but must post any
    // Connect or Disconnect to its thread. ReceiveData also brings data that
    // the peer sent in the session closed last, in that session's order,
    // between Disconnected and the next Connected. SendRoom comes, as a
    // posted message, once after HasSendRoom() turned false and the
    // connection holds less than its bounds again.
    //
    // SendDone accounts for every Send, in the order of the Send calls: of
    // the oldest ones not accounted for yet, `written` were written out by
    // the transport (each of their chunks), then `lost` never were and never
    // will be (sent without a session, dropped when their session closed, a
    // chunk of theirs lost by the transport, or abandoned before the
    // transport told what became of them). It may come inside any call of
    // the connection, actions included: the owner posts what it does about
    // it.
    class IStl2Owner : public Utils::IBasicInterface
    {
    public:
        virtual void Connected(SrcId id) = 0;
        virtual void ReceiveData(const Utils::ByteArray& data, SrcId id) = 0;
        virtual void Disconnected(DiscCause cause, SrcId id) = 0;
        virtual void SendRoom(SrcId /*id*/) {}
        virtual void SendDone(std::size_t /*written*/, std::size_t /*lost*/, SrcId /*id*/) {}
    };

    class IStlTransport2Owner;

    // What became of one chunk handed to a transport: written out by it, or
    // never to be written.
    enum class ChunkFate
    {
        Written,
        Lost,
    };

    // The packet transport under a connection. It must never deliver
    // received bytes, nor call OnSendRoom, from inside its own Send.
    //
    // Flow control: the connection hands over the chunks of one packet only
    // when CanSend(chunks) says the transport takes all of them now; a true
    // answer holds for the next `chunks` Send calls. After a false answer the
    // transport calls OnSendRoom() once it can take more. A transport without
    // a queue keeps the default.
    //
    // A request's answer is timed from when the request has left this end,
    // not from when the transport took it: a transport that holds chunks
    // before its channel writes them says how many (UnwrittenChunks), in the
    // order Send gave them. One that writes at once keeps the default.
    //
    // What became of each chunk: the chunks Send takes are numbered, over the
    // transport's life, in the order it took them (ChunksTaken is the number
    // of the next one). The transport reports the fate of each of them to its
    // user exactly once (OnChunkFate): written, or lost (its channel went, or
    // refused it for good). A fate may come inside the Send that took the
    // chunk, for a channel that answers at once. A transport that loses its
    // channel also tells the connection through OnError.
    class IStlTransport : public Utils::IBasicInterface
    {
    public:
        virtual bool IsConnected() const = 0;
        virtual void SetUser(IStlTransport2Owner& owner) = 0;
        // One chunk of at most maxPacketSize bytes, numbered ChunksTaken();
        // its fate comes back through OnChunkFate.
        virtual void Send(const Utils::ByteArray& packet) = 0;
        virtual bool CanSend(std::size_t /*chunks*/) const { return true; }
        // Chunks taken by Send that are not written out yet.
        virtual std::size_t UnwrittenChunks() const { return 0; }
        // Chunks taken by Send over the transport's life.
        virtual std::uint64_t ChunksTaken() const = 0;
    };

    class IStlTransport2Owner : public Utils::IBasicInterface
    {
    public:
        virtual void OnConnected() = 0;
        virtual void OnDataReceived(const Utils::ByteArray& data) = 0;
        virtual void OnError(const std::wstring& cause) = 0;
        virtual void OnSendRoom() = 0;
        // `chunk` is the number the transport gave it (IStlTransport::ChunksTaken).
        virtual void OnChunkFate(std::uint64_t chunk, ChunkFate fate) = 0;
    };
}
