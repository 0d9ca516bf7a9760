#pragma once
// VdiCommon::ChannelWriter: what the session transport over a packet channel
// (MbcAdapter) writes through. It takes the chunks of session packets, hands
// them to the channel in order and follows each write result, so that
// nothing taken is lost to a full or refusing channel:
//  - CanTake(n) answers for the session engine whether the n chunks of one
//    packet go to the channel now, all of them (the channel's CanSend). A
//    packet of more chunks than the channel ever takes at once is taken when
//    nothing else is on its way, and fed to the channel as its room allows.
//  - A chunk answered "TryLater" (refused for room) or "RemoteNotReady" (the
//    host cancelled the write) is written again: new chunks wait until every
//    write on its way has its result, then the refused ones go first, in
//    their order (after a short pause for a cancelled one, so that a peer
//    not ready is not flooded). A chunk cancelled more than c_maxCancels
//    times is given up with a warning; the session's own checks see the gap.
//  - "Failed" means the channel is lost: onFailed is called (once per
//    result, as every failed write reports it) and chunks not yet handed to
//    the channel are dropped with it.
//  - onRoom is called (never from inside Take) once the writer takes chunks
//    again after CanTake said no.
// What it holds is bounded by what the engine hands it (whole packets that
// passed CanTake) and the channel's own queue.
//
// Owned by the adapter, used on its thread. The channel's result callbacks
// point at the writer unguarded: the writer must outlive the channel object
// (which calls no callback once destroyed).

#include "Utils/ByteArray.h"
#include "VdiCommon/ILowLevelTransport.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "iCore/MsgTimerEx.h"

#include <boost/function.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>

namespace VdiCommon
{
    class ChannelWriter
    {
    public:
        static constexpr int c_cancelPauseMs = 100;
        static constexpr int c_maxCancels = 20;

        struct Events
        {
            boost::function<void()> onFailed;  // a write failed: the channel is lost
            boost::function<void()> onRoom;    // takes chunks again
        };

        ChannelWriter(iCore::MsgThread& thread, ZevLogV2::Log& log, const ZevLogV2::Tag& packetTag,
                      const Events& events);

        // The channel to write to, once it exists; it must be destroyed
        // before the writer.
        void SetChannel(ILowLevelTransport* channel) { m_channel = channel; }
        // While the channel is not connected nothing is taken; a loss drops
        // the chunks not yet handed over.
        void SetConnected(bool connected);

        bool CanTake(std::size_t chunks) const;
        // One chunk of at most maxPacketSize bytes; copied into a block of
        // that capacity, which the channel owns until its result comes back.
        void Take(const Utils::ByteArray& chunk, std::size_t maxPacketSize);
        // The channel has room again.
        void OnChannelRoom();
        // Chunks taken and not written yet (waiting, or without their result).
        std::size_t Unwritten() const { return m_waiting + m_onItsWay; }
        // Chunks the channel answered "Ok", over the writer's life.
        std::uint64_t Written() const { return m_written; }

    private:
        enum class Stage
        {
            Waiting,  // not handed to the channel (yet, or again)
            OnItsWay, // handed; its result has not come back
            Written,  // "Ok"; kept only until those before it are written
        };

        struct Entry
        {
            Utils::ByteArray bytes;
            std::uint64_t seq;
            Stage stage;
            int cancels;
        };

        void OnResult(std::uint64_t seq, const SendDataRes& res);
        Entry* Find(std::uint64_t seq);
        Entry* FirstWaiting();
        void SetStage(Entry& e, Stage stage);
        // Hands waiting chunks to the channel while it has room; tells the
        // engine of room when asked to, all went, and this is no nested call
        // (a channel may answer inside SendPacket).
        void Pump(bool notify);
        void DropWaiting(const char* why);
        void PopWritten();
        bool PacketLogOn() const { return m_log.Active(m_packetTag.Level()); }

        ZevLogV2::Log& m_log;
        const ZevLogV2::Tag& m_packetTag;
        Events m_events;
        ILowLevelTransport* m_channel = nullptr;
        bool m_connected = false;
        std::deque<Entry> m_entries;  // in the order taken
        std::size_t m_waiting = 0;
        std::size_t m_onItsWay = 0;
        int m_pumpDepth = 0;
        std::uint64_t m_nextSeq = 0;
        std::uint64_t m_written = 0;
        bool m_refused = false;        // a chunk came back to be written again
        bool m_pausing = false;        // waiting after a cancelled write
        mutable bool m_roomOwed = false;  // CanTake said no
        iCore::MsgTimerEx m_pauseTimer;
    };
}
