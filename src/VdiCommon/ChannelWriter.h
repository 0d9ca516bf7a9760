#pragma once
// VdiCommon::ChannelWriter: what the session transport over a packet channel
// (MbcAdapter) writes through. It takes the chunks of session packets, hands
// them to the channel in order and follows each write result, so that
// nothing taken is lost to a full or refusing channel, and tells what became
// of each chunk, exactly once:
//  - Chunks are numbered as taken, over the writer's life (Taken() is the
//    next number). onWritten(n) tells that the channel answered "Ok" for
//    chunk n; onLost(n) that it never will be written: its write failed,
//    was refused for good, or it was dropped before it was written (below).
//    Either may come inside Take, for a channel that answers at once.
//  - CanTake(n) answers for the session engine whether the n chunks of one
//    packet go to the channel now, all of them (the channel's CanSend). A
//    packet of more chunks than the channel ever takes at once is taken when
//    nothing else is on its way, and fed to the channel as its room allows.
//  - A chunk answered "TryLater" (refused for room) is written again: new
//    chunks wait until every write on its way has its result, then the
//    refused ones go first, in their order.
//  - A chunk answered "RemoteNotReady" (the host cancelled the write: it did
//    not reach the peer) is written again, and nothing taken after it passes
//    it from then on. The peer's session takes each packet number once, the
//    next one only: a packet ahead of a missing one, or one it has had,
//    resets the session. So once a write is cancelled the writer hands the
//    channel nothing more until every write on its way has its result and a
//    short pause has passed (a peer not ready is not flooded); then the
//    chunks go one write at a time, in order, each only after the one before
//    it was written, until the last cancelled one is written. A host cancels
//    at a disconnection, every write it holds at once, and may cancel again
//    what is written again: one write at a time lets nothing pass it. The
//    one limit: what the host already held when it cancelled an earlier
//    write cannot be called back; a host that still writes that has written
//    it ahead of the cancelled one, and the peer's session sees the gap and
//    resets. A chunk cancelled more than c_maxCancels times is given up
//    with a warning, as a failed write.
//  - "Failed" refuses the write for good, whether the channel is lost or
//    stays open: the chunk is lost, and so is the session over the channel,
//    since nothing taken after it may pass it. The chunks waiting are
//    dropped (lost) with it, and onFailed tells the loss. One loss is one
//    error: a failed write handed before a loss was told (by an earlier
//    failed write, or by the channel's own report, SetConnected(false))
//    tells nothing more, as every write a lost channel held fails with it;
//    one handed since (a new session's) tells a new loss. Likewise the
//    channel's report of a loss that a failed write told already is no news
//    (ChannelLost), whichever comes first.
//  - From a loss told until the owner says that the session over the
//    channel has ended (SessionEnded), nothing is written behind the lost
//    chunk: CanTake says yes and a chunk taken is lost at once, and a write
//    still on its way is not written again: its result tells only whether
//    it was written. What the host already held cannot be called back.
//    That holds after the session's end too: a write handed before a loss
//    belongs to the session the loss ended, and its late result (a
//    cancel, a refusal, a failure) neither writes it again behind the next
//    session's packets nor touches the chunks of that session.
//  - onRoom is called (never from inside Take) once the writer takes chunks
//    again after CanTake said no, whatever stopped it meanwhile: a full
//    channel, a refusal, the pause after a cancel, a lost channel, or the
//    hold after a loss. The engine hands a packet over only while it holds
//    none unsent, so a notice not given would keep what it holds, and every
//    session after it, for good. The notice that the end of a hold gives
//    comes from a message of its own, never inside SessionEnded (which the
//    engine calls from inside its action that closed the session).
//  - Abandon() stops it for good, for an owner about to let the channel go:
//    the chunks waiting are lost, nothing more reaches the channel (CanTake
//    says no; a chunk taken anyway is lost at once), and a result still to
//    come for a chunk on its way tells only whether it was written: none is
//    written again.
// What it holds is bounded by what the engine hands it (whole packets that
// passed CanTake) and the channel's own queue.
//
// Owned by the adapter, a message object of its thread and used there; a
// message it posted and has not run goes with it. The channel's result
// callbacks point at the writer unguarded: the writer must outlive the
// channel object (which calls no callback once destroyed).

#include "Utils/ByteArray.h"
#include "VdiCommon/ILowLevelTransport.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgTimerEx.h"

#include <boost/function.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>

namespace VdiCommon
{
    class ChannelWriter : public iCore::MsgObject
    {
    public:
        static constexpr int c_cancelPauseMs = 100;
        static constexpr int c_maxCancels = 20;

        struct Events
        {
            boost::function<void()> onFailed;  // a write failed (or was given up): the session is lost
            boost::function<void()> onRoom;    // takes chunks again
            boost::function<void(std::uint64_t chunk)> onWritten;  // "Ok" for it
            boost::function<void(std::uint64_t chunk)> onLost;     // never to be written
        };

        ChannelWriter(iCore::MsgThread& thread, ZevLogV2::Log& log, const ZevLogV2::Tag& packetTag,
                      const Events& events);

        // The channel to write to, once it exists; it must be destroyed
        // before the writer.
        void SetChannel(ILowLevelTransport* channel) { m_channel = channel; }
        // While the channel is not connected nothing is taken; a loss drops
        // the chunks not yet handed over.
        void SetConnected(bool connected);
        // The channel reports its loss: SetConnected(false), and whether the
        // loss is news (no failed write told it, nothing was handed since).
        bool ChannelLost();

        bool CanTake(std::size_t chunks) const;
        // One chunk of at most maxPacketSize bytes; copied into a block of
        // that capacity, which the channel owns until its result comes back.
        void Take(const Utils::ByteArray& chunk, std::size_t maxPacketSize);
        // The channel has room again.
        void OnChannelRoom();
        // Chunks taken and not written yet (waiting, or without their result).
        std::size_t Unwritten() const { return m_waiting + m_onItsWay; }
        // Chunks taken over the writer's life: the number of the next one.
        std::uint64_t Taken() const { return m_nextSeq; }
        // The session that a loss ended has ended (its engine closed it, or
        // is gone): the writer writes again what it takes, and gives the
        // room notice owed, in a message of its own.
        void SessionEnded();
        // Stops writing for good; the chunks waiting are lost.
        void Abandon();

    private:
        enum class Stage
        {
            Waiting,  // not handed to the channel (yet, or again)
            OnItsWay, // handed; its result has not come back
            Done,     // written, or lost; kept only until those before it are done
        };

        struct Entry
        {
            Utils::ByteArray bytes;
            std::uint64_t seq;
            Stage stage;
            int cancels;
            std::uint64_t lossesTold;  // m_lossesTold when it was handed
        };

        void OnResult(std::uint64_t seq, const SendDataRes& res);
        Entry* Find(std::uint64_t seq);
        Entry* FirstWaiting();
        void SetStage(Entry& e, Stage stage);
        // Its fate is told: never to be written again.
        void Settle(Entry& e, bool written);
        // The chunk's write failed or was given up: it is lost with every
        // chunk waiting, and onFailed tells the loss.
        void Fail(Entry& e, const char* why);
        // A loss is told; unless it is the one told last, the writer waits
        // for its session's end.
        void TellLoss();
        // Nothing reaches the channel: abandoned, or a session's end owed.
        bool Stopped() const { return m_abandoned || m_lossPending; }
        // Hands waiting chunks to the channel while it has room; tells the
        // engine of room when asked to, all went, and this is no nested call
        // (a channel may answer inside SendPacket).
        void Pump(bool notify);
        void DropWaiting(const char* why);
        void PopDone();
        bool PacketLogOn() const { return m_log.Active(m_packetTag.Level()); }

        ZevLogV2::Log& m_log;
        const ZevLogV2::Tag& m_packetTag;
        Events m_events;
        ILowLevelTransport* m_channel = nullptr;
        bool m_connected = false;
        std::deque<Entry> m_entries;  // in the order taken
        std::size_t m_waiting = 0;
        std::size_t m_onItsWay = 0;
        std::size_t m_cancelled = 0;   // cancelled and not written yet: one write at a time
        std::uint64_t m_lossesTold = 0;
        bool m_lossTold = false;       // a loss was told and nothing was handed since
        bool m_lossPending = false;    // a loss was told and its session has not ended yet
        int m_pumpDepth = 0;
        std::uint64_t m_nextSeq = 0;
        bool m_abandoned = false;
        bool m_refused = false;        // a chunk came back to be written again
        bool m_pausing = false;        // waiting after a cancelled write
        mutable bool m_roomOwed = false;  // CanTake said no
        iCore::MsgTimerEx m_pauseTimer;
    };
}
