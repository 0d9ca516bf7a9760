#pragma once
// QtSharedMemTransp: a byte stream between two processes of one machine
// through one named shared-memory segment (QSharedMemory) that holds two
// one-way rings. The server creates the segment, the client attaches to it
// by the same name. There are no locks and no signals between the two: each
// side polls on a timer, writes a heartbeat tick into the header, watches
// the other side's tick, moves its queued bytes into its outgoing ring and
// takes whatever waits in its incoming ring. No framing: the receiver gets
// the bytes in the portions in which it finds them.
//
// The segment layout lives in QtSharedMemTransp/Segment.h; how the segment
// is found by its name, in QtSharedMemTransp/SegmentOpen.h; how the server
// makes it and gives it the name, in QtSharedMemTransp/PublishedSegment.h.
//
// Threads: CreateServer / CreateClient run on the message thread that will
// own the transport; Send, GetStatus, the poll and every event run there
// (events are posted and arrive after the current message). The creator owns
// the transport and destroys it on that thread.

#include "Utils/ByteArray.h"
#include "Utils/IBasicInterface.h"

#include <boost/function.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace QtSharedMemTransp
{
    struct Status
    {
        enum State
        {
            Initial = 0,
            Connected = 1,
            Disconnected = 2,
            Error = 3,
        };

        State state = Initial;
        std::wstring text;

        // "Initial", "Connected", "Disconnected", "Error".
        static std::string StateName(State state);
        // "state '<name>'", then ": <text>" when the text is not empty.
        std::wstring ToString() const;
    };

    // What the transport tells its user. Data carries the received bytes.
    struct Event
    {
        enum Tag
        {
            None = 0,
            StateChanged = 1,
            SendBuffEmpty = 2,
            Data = 3,
        };

        Tag tag = None;
        Utils::ByteArray data;  // Data only
    };

    using EventCallback = boost::function<void(const Event&)>;

    struct ProfileBase
    {
        std::wstring name;          // the segment's key; must not be empty
        EventCallback callback;     // every event, on the creating thread; must be set
        std::int32_t pollMs = 50;   // poll period
        std::int32_t timeoutMs = 1000;  // how long the other side's tick may stay unchanged
        double queueFactor = 8.0;   // send queue limit, in outgoing ring sizes
    };

    struct ServerProfile : ProfileBase
    {
        std::uint32_t toClientSize = 16384;  // data size of ring 1 (server to client)
        std::uint32_t toServerSize = 16384;  // data size of ring 2 (client to server)
    };

    // The client takes both ring sizes from the segment's header.
    struct ClientProfile : ProfileBase
    {
    };

    class ITransp : public Utils::IBasicInterface
    {
    public:
        virtual Status GetStatus() const = 0;
        // Queues bytes for the other side; only in the Connected state, and
        // no more than SendRoom() (beyond it the transport ends with the
        // error "send queue limit"). Every Send, an empty one too, is
        // followed by SendBuffEmpty once all that is queued is in the ring.
        virtual void Send(const Utils::ByteArray& data) = 0;
        // How many more bytes the send queue takes now: its limit
        // (queueFactor outgoing ring sizes) less what waits in it.
        virtual std::size_t SendRoom() const = 0;
        // While paused, the poll leaves the incoming ring as it is: the other
        // side's ring and then its send queue fill, and no Data event comes.
        // The heartbeat goes on, so a pause never ends the connection. When
        // the other side ends (it leaves or stops ticking), what it left in
        // the ring is taken all the same, in a Data event ahead of the
        // StateChanged.
        virtual void PauseRecv(bool paused) = 0;
    };

    // Never fail by their result: a failure is the state Error, announced
    // by an event.
    std::unique_ptr<ITransp> CreateServer(const ServerProfile& profile);
    std::unique_ptr<ITransp> CreateClient(const ClientProfile& profile);
}
