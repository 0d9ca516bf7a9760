#pragma once
// SoakKit::Traffic: the applications at both ends of a bridge, as two
// WebSocket clients (Boost.Beast, not the system's own code) on one I/O
// thread that the object owns: "local" (a client of the plug-in's server)
// and "desktop" (a client of the desktop side's server). Two flows cross
// between them, Up (local -> desktop) and Down (desktop -> local): each sends
// "send" messages whose data is its plan's text n, n = 0, 1, 2, ..., and
// checks at the far end that every "recv" carries the next text expected,
// unchanged: exactly once, in order, whole. "error" answers are counted
// against the flow that sent the message.
//
// A flow sends with at most `window` messages in flight (sent and neither
// received nor answered; 0: no limit, back to back as fast as the socket
// takes them) until its deadline or its count; the owner may change the
// window meanwhile. The end a flow arrives at reads as fast as texts come,
// or, when the owner paces it, pauses after each message it reads, with a
// small socket receive buffer, so that the server's writes to it wait. The
// owner starts and stops the flows and reads the counters from its own
// thread; the counters are atomics that only the I/O thread writes.

#include "SoakText.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace SoakKit
{
    struct FlowCounters
    {
        std::atomic<std::uint64_t> sent{0};
        std::atomic<std::uint64_t> received{0};
        std::atomic<std::uint64_t> bytesReceived{0};   // of the texts
        std::atomic<std::uint64_t> errors{0};          // "error" answers to the sender
        std::atomic<std::uint64_t> skipped{0};         // texts passed over at the far end
        std::atomic<std::uint64_t> outOfOrder{0};      // texts that came again or late
        std::atomic<std::uint64_t> changed{0};         // texts that differ from the plan's
        std::atomic<bool> done{false};                 // the sender has stopped

        // Neither received nor answered (yet).
        std::uint64_t Missing() const { return sent.load() - received.load() - errors.load(); }
        bool Clean() const { return skipped.load() == 0 && outOfOrder.load() == 0 && changed.load() == 0; }
    };

    struct FlowPlan
    {
        TextPlan texts;
        std::size_t window = 8;
        std::uint64_t count = UINT64_MAX;
        std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max();
    };

    class Traffic
    {
    public:
        enum Direction
        {
            Up = 0,     // local -> desktop
            Down = 1,   // desktop -> local
        };

        // Connects both clients; throws std::runtime_error when one fails.
        Traffic(int localPort, int desktopPort);
        ~Traffic();

        Traffic(const Traffic&) = delete;
        Traffic& operator=(const Traffic&) = delete;

        // Until both ends heard that the road is up; false after `limit`.
        bool WaitUp(std::chrono::milliseconds limit);
        // Starts a flow; a flow runs once.
        void Start(Direction direction, const FlowPlan& plan);
        // The flow's window from now on.
        void SetWindow(Direction direction, std::size_t window);
        // The end the flow arrives at pauses this long after each message
        // it reads from now on (0: not at all).
        void PaceReading(Direction direction, std::chrono::milliseconds pause);
        const FlowCounters& Counters(Direction direction) const;
        // Whether a connection has ended.
        bool Broken() const;

    private:
        class Impl;
        std::unique_ptr<Impl> m_impl;
    };
}
