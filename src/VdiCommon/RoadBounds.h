#pragma once
// VdiCommon::RoadBounds: every bound of a message's road between the local
// application and the desktop, named once, each with the reason for its
// size. The road, from the local application on:
//
//   WebSocket -> WsLeg -> Manager -> MbcAdapter -> session engine -> channel
//   writer -> driver's send list -> the host; and back: the host -> driver's
//   receive backlog -> MbcAdapter's hold -> Manager -> WsLeg -> WebSocket.
//
// A queue's bounds are a Utils::QueueBounds {items, bytes}: from either on,
// the stage before is held back (or refused, for the driver's send list);
// room is back at its low mark, where one is given. Layers below this one
// (the session engine, the WebSocket library) take their figures as
// parameters from the layer that makes them; nothing else states them.
//
// Header-only constants; any thread.

#include "Utils/BoundedQueue.h"
#include "VMware/Shared/Constants.h"

#include <chrono>
#include <cstddef>

namespace VdiCommon::RoadBounds
{
    // The largest message of any layer: a WebSocket text, a tunnel packet's
    // payload, an inflated tunnel text, a message the driver joins from a
    // byte-stream peer. The local WebSocket's 16 MiB message limit plus room
    // for record and packet headers, so that what one side may send fits
    // every layer of the other.
    inline constexpr std::size_t c_maxMessage = 17u * 1024u * 1024u;

    // ---- The local application's side ---------------------------------

    // Messages the WebSocket holds for the local application: from here the
    // connection has no room, and its owner waits for room again.
    inline constexpr Utils::QueueBounds c_wsSendRoom{64, 8u << 20};

    // Messages read from the local application and not yet taken by the
    // WebSocket's owner: reading stops there, so TCP pushes back on the
    // application.
    inline constexpr Utils::QueueBounds c_wsRecvWindow{64, 4u << 20};

    // Texts the WebSocket leg holds for the application (4 bytes a
    // character) before it reports a backlog and stops reading from it: an
    // application that does not read its answers is made to wait.
    inline constexpr Utils::QueueBounds c_wsLegTx{64, 8u << 20};

    // Received messages the WebSocket leg holds for the receive delay (4
    // bytes a character of the text each came in) before it stops reading
    // from the application: without a byte bound, 64 of the largest texts
    // would hold 4 GiB.
    inline constexpr Utils::QueueBounds c_wsLegRx{64, 8u << 20};

    // Texts a reconnection window buffers for an application that is gone
    // for a moment: from here the transport has no room to send, and its
    // sender waits; a text sent without room is still buffered.
    inline constexpr Utils::QueueBounds c_reconnWindow{64, 8u << 20};

    // The longest life of a reconnection window, in its intervals from the
    // error that opened it: each further error starts its interval again, but
    // never past this. Local processes that keep failing on the port more
    // often than the interval would otherwise keep it open for good, the
    // desktop never told that the application left, and its records stopped
    // behind a full window.
    inline constexpr int c_reconnWindowLifeIntervals = 3;

    // ---- The bridge --------------------------------------------------------

    // Records the manager holds for the channel before it stops reading
    // from the local application; it holds at most that plus one record.
    inline constexpr Utils::QueueBounds c_bridgeTx{64, 8u << 20};

    // ---- The session and the channel ---------------------------------------

    // Whole packets the session engine holds that the channel cannot take
    // yet. From here its owner waits for room again; control packets and
    // data are still taken, and the owner's own bounds limit the overshoot.
    inline constexpr Utils::QueueBounds c_sessionUnsent{64, 1024 * 1024};

    // Packets the adapter holds for a paused owner before it asks the
    // channel to stop reading its peer; it reads on again at half of it.
    inline constexpr Utils::QueueBounds c_recvHold{256, 4 * 1024 * 1024};
    inline constexpr Utils::QueueBounds c_recvHoldRoomAgain{c_recvHold.items / 2, c_recvHold.bytes / 2};

    // What a TCP connection holds back beyond the system's socket buffers
    // before its owner is held back, so that a burst keeps the connection
    // busy. Its owner hands a record over while it has room, so a peer that
    // stops reading costs the host less than this and the last record
    // handed over (at most c_maxMessage).
    inline constexpr std::size_t c_tcpUnsentBytes = 1024 * 1024;

    // What the shared-memory transport holds, in rings' worth: its ring's
    // send queue holds this many, enough to keep the ring full across
    // several of the reader's polls, and as much again may wait before its
    // owner is held back; with pieces of a ring's size or less, the queue
    // can always be refilled whole.
    inline constexpr double c_shMemUnsentRings = 8.0;

    // ---- The driver --------------------------------------------------------

    // Packets taken from the sender and not yet answered by the host
    // (waiting to be written, or written). At this many the driver takes no
    // more (TryLater): at most 1000 packets of at most 1600 bytes, 1.6 MB.
    // The one exception is a session packet whose pieces outnumber the whole
    // list: its sender may hand all of them over once the list is empty, so
    // the list then holds that one packet alone (at most c_maxMessage and
    // its header, in pieces).
    inline constexpr std::size_t c_driverSendList = VMware::Shared::Constants::c_llLimitSimultaneousSendItems;

    // A refused sender hears that room is back once the list has drained to
    // this many packets (and what it asked for fits): once per burst, not
    // once per packet.
    inline constexpr std::size_t c_driverSendListRoomAgain = c_driverSendList / 2;

    // The hard bound of what the driver holds from the host for the client's
    // thread, reached only by an application that reads nothing: some
    // seconds of the desktop's fastest stream, two of the largest joined
    // messages with room. Each packet costs its bytes plus about 150 bytes,
    // under 60 MB in all. Past it, what is held is dropped and the session
    // is reset (logged).
    inline constexpr Utils::QueueBounds c_recvBacklog{32 * 1024, 48 * 1024 * 1024};

    // Above an eighth of it, a host thread that brings data waits: the only
    // back-pressure the host's channel offers.
    inline constexpr Utils::QueueBounds c_recvWait{c_recvBacklog.items / 8, c_recvBacklog.bytes / 8};

    // How long the host is held back while nothing moves towards the local
    // application. Longer than the pauses of an application that still reads
    // (a message every few seconds keeps it held back), and shorter than the
    // session's response time-out (8 s): while the host is held back, the
    // desktop's answers to the session's pings wait behind its data, so a
    // longer hold would end the session for a missing answer instead of
    // letting the bound deal with an application that reads nothing.
    inline constexpr std::chrono::milliseconds c_recvReadNothingLimit{5000};

    // The longest a host thread is held at a time. The host cannot be held
    // between the session's packets only, and the session engine ends a
    // session whose packet in progress gets no further piece for 1.2 s (its
    // fragment time-out); so a held host lets one packet through this often,
    // which keeps a packet in progress alive. What it lets through counts
    // towards the bound, and the application's reading gives it back.
    inline constexpr std::chrono::milliseconds c_recvHeldLongest{300};

    // ---- The bridge's end ----------------------------------------------------

    // An "error" answer as held (4 bytes a character), at most.
    inline constexpr std::size_t c_answerHeldBytes = 1024;
    // The sends given up at the end: those the manager holds (c_bridgeTx and
    // the one beyond it); those handed down and not yet accounted for, in the
    // session engine (c_sessionUnsent and the one beyond it) and in the
    // driver's send list; and those read from the application that the
    // manager has not taken, in the leg's receive hold and in the WebSocket's
    // receive window.
    inline constexpr std::size_t c_sendsGivenUpAtEnd = c_bridgeTx.items + 1 + c_sessionUnsent.items + 1 +
                                                       c_driverSendList + c_wsLegRx.items + c_wsRecvWindow.items;
    // Texts about the channel's state beyond the leg's bound: a connection's
    // first state, and a channel that goes and comes back while the
    // application reads nothing (each change reported, then its grace
    // window's end), each under c_answerHeldBytes as held.
    inline constexpr std::size_t c_stateTextsBeyond = 8;

    // The answers that wait for the application while it is away, beside
    // the texts a reconnection window buffers: the "error" answers to the
    // sends of connections that go within the window, and those a
    // connection that a newer one replaces could not write (each under
    // c_answerHeldBytes as held). Enough for four such connections, each
    // answered for twice its receive window (what it held, and what it read
    // as it went); beyond it the answers are not taken, and the bridge logs
    // the ids of those sends instead. Only connections that keep failing
    // within one window, such as strangers on the port, or an application
    // that reads nothing and keeps replacing its own connection (each hands
    // what it could not write to the next), come near it.
    inline constexpr Utils::QueueBounds c_reconnWindowAnswers{4 * 2 * c_wsRecvWindow.items,
                                                              4 * 2 * c_wsRecvWindow.items * c_answerHeldBytes};

    // What a window, or what a replaced connection could not write, may hold
    // and still take answers: its own texts (a window's buffer and the one
    // sent without room) and the answers' term. It all goes to the
    // connection that comes next at once, where its own texts fill no more
    // than the WebSocket's room.
    inline constexpr Utils::QueueBounds c_handOverWithAnswers{
        c_reconnWindow.items + 1 + c_reconnWindowAnswers.items,
        c_reconnWindow.bytes + 4 * c_maxMessage + c_reconnWindowAnswers.bytes};
    static_assert(c_reconnWindow.items <= c_wsSendRoom.items && c_reconnWindow.bytes <= c_wsSendRoom.bytes,
                  "a window's own texts, handed over, fill no more than the WebSocket's room");

    // What the local application's WebSocket takes behind the write in flight
    // before it refuses a message (SendQueueLimitReachedError): the hard limit
    // for a sender that ignores its room. It covers what the bridge hands
    // over at its end, where nothing accepted for the application may be
    // dropped, on top of whatever a window or a replaced connection handed
    // the connection first: the WebSocket's room and the leg's texts, each
    // filled to its bound plus one largest text (4 bytes a character), the
    // room standing also for a window's own texts; the answers that waited
    // for the application (c_reconnWindowAnswers), a term of their own; the
    // texts about the channel's state, which the manager hands over whatever
    // the leg's room; and one "error" answer for every send the bridge gives
    // up. About 1,900 messages and 154 MiB, reached only at that end or by a
    // sender that ignores room.
    inline constexpr Utils::QueueBounds c_wsSendQueueLimit{
        c_wsSendRoom.items + 1 + c_reconnWindowAnswers.items + c_wsLegTx.items + 1 + c_stateTextsBeyond +
            c_sendsGivenUpAtEnd,
        c_wsSendRoom.bytes + c_reconnWindowAnswers.bytes + c_wsLegTx.bytes + 2 * 4 * c_maxMessage +
            (c_stateTextsBeyond + c_sendsGivenUpAtEnd) * c_answerHeldBytes};
}
