#pragma once
// MediaBridgeControl::ShMemTransp: the byte transport over the shared-memory
// rings of QtSharedMemTransp. It picks ring and piece sizes from the
// application mode (ShMemArg::GetShMemArg), turns the ring transport's
// states and events into MbcTranspState and owner callbacks, and cuts
// outgoing arrays into pieces of buffSize / chunks bytes.
//
// Flow control (IMbcTransp rules 10 and 11): pieces go to the ring
// transport's send queue only as far as its limit takes them; the rest wait
// here, as does everything given before the other side has attached.
// HasSendRoom() is false while as much waits here as the ring's queue holds;
// OnSendRoom() follows once the ring's queue has been written out and less
// waits again. PauseRecv stops taking from the incoming ring, so the other
// side's writer is held back by its own full ring. At the other side's end
// what it left in the ring is taken all the same; the state changes at
// once, and its notice follows what a pause holds. Disconnect is not
// supported: the transport ends by the other side, a failure or its
// destruction.
//
// Threads: made, called and destroyed on the owner's message thread; every
// callback to the owner runs there. Owned by the creator.

#include "MediaBridgeControl/IMbcTransp.h"
#include "MediaBridgeControl/RecvHold.h"
#include "QtSharedMemTransp/QtSharedMemTransp.h"
#include "ZevLogV2/ZevLogNodeV2.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace MediaBridgeControl
{
    struct ShMemArg
    {
        std::string name;            // the segment's key
        std::uint32_t buffSize = 0;  // data size of each ring
        std::uint32_t chunks = 0;    // into how many pieces a ring's size is cut for sending

        // The arguments of the running application's mode: 16384 bytes and
        // 1 chunk in the plug-in's mode (VdiModuleOrvane) and above, 65536
        // and 4 otherwise. Fatal "!shMemName.empty()" for an empty name;
        // fatal before the application set-up.
        static ShMemArg GetShMemArg(const std::string& shMemName);

        // "name '<name>' buff '<buffSize>' chunks '<chunks>'".
        std::string ToString() const;
    };

    class ShMemTransp : public IMbcTransp
    {
    public:
        // Creates the ring transport as server or client; its failures come
        // later as a state change.
        ShMemTransp(ZevLogV2::Log& log, const ShMemArg& arg, IMbcTranspEvents& events, bool isServer);
        ~ShMemTransp() override;

        ShMemTransp(const ShMemTransp&) = delete;
        ShMemTransp& operator=(const ShMemTransp&) = delete;

        void SendData(const Utils::ByteArray& data) override;
        MbcTranspState GetState() const override;
        // Logs "Disconnect/Restart doesn't supported" and does nothing else.
        void Disconnect(bool restart) override;
        bool HasSendRoom() const override;
        void PauseRecv(bool paused) override;

        // The ring transport's callback.
        void OnTranspEvent(const QtSharedMemTransp::Event& event);

    private:
        // Moves waiting pieces, oldest first, into the ring's send queue as
        // far as it takes them; only once the ring is connected.
        void FeedRing();
        // OnSendRoom() once room has returned after HasSendRoom() was false.
        void CheckSendRoom();

        ZevLogV2::Log m_log;
        ShMemArg m_arg;
        IMbcTranspEvents& m_events;
        std::unique_ptr<QtSharedMemTransp::ITransp> m_transp;
        std::deque<Utils::ByteArray> m_pending;  // pieces not yet in the ring's queue
        std::size_t m_pendingBytes = 0;
        bool m_sendFull = false;
        RecvHold m_recvHold;
    };
}
