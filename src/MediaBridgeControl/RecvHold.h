#pragma once
// MediaBridgeControl::RecvHold: the pause of a byte transport's receiving
// (IMbcTransp rule 11). While receiving runs, each received unit passes
// straight on to the owner. A pause asks the transport's source to stop
// taking data from the peer, so that the peer is made to wait; the units
// already on their way then wait here, and only those. Resuming hands them
// on in order before the source is asked to take more. The transport's
// state notices go through here too: one that comes while units wait here
// waits behind them, so that the end of a connection never overtakes what
// the peer sent before it.
//
// Threads: the owning transport's message thread only. Owned by the
// transport, whose callbacks it calls.

#include "Utils/ByteArray.h"

#include <deque>
#include <functional>
#include <variant>

namespace MediaBridgeControl
{
    class RecvHold
    {
    public:
        using DeliverFn = std::function<void(const Utils::ByteArray&)>;
        // Called with true to stop taking data from the peer, with false to
        // take it again.
        using StopSourceFn = std::function<void(bool stop)>;
        using NoticeFn = std::function<void()>;

        RecvHold(DeliverFn deliver, StopSourceFn stopSource);

        // A unit from the source: delivered now, or held behind those held.
        void Received(const Utils::ByteArray& data);
        // A state notice: given now when nothing is held, else held behind
        // what is.
        void Notice(NoticeFn notice);
        // The owner's PauseRecv; repeating a call changes nothing. A unit
        // delivered while resuming may pause again: the rest stays held.
        void Pause(bool paused);
        bool Paused() const { return m_paused; }

    private:
        using Item = std::variant<Utils::ByteArray, NoticeFn>;

        void Pass(const Item& item);

        DeliverFn m_deliver;
        StopSourceFn m_stopSource;
        std::deque<Item> m_held;
        bool m_paused = false;
    };
}
