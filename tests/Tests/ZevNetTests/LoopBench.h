#pragma once
// NetLoopTest::LoopBench: the driver's seat of the data-loop tests. It is a
// socket owner of the ZevNet tests (its message thread, On() to run a
// function there and wait, the journal and WaitFor), and adds what a loop's
// driver and a test runner see: it takes the loop events as their
// IDataLoopEvent, and every ESS::TutException that leaves a message handler
// on its thread.
//
// Journal entries, besides the socket owner's: "ready", "data <n>",
// "error <text>", "fail <message>", plus whatever a test adds. The received
// blocks are in `received` (touch them only on the bench's thread, through
// On()). Everything made on the thread must be destroyed there before the
// bench.

#include "NetOwner.h"

#include "Tests/ZevNetTests/IDataLoop.h"
#include "iCore/MsgProcessor.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace NetLoopTest
{
    class LoopBench : public NetTest::NetOwner,
                      public ZevNetTests::IDataLoopEvent,
                      public iCore::IMsgProcessorErrorHook
    {
    public:
        LoopBench();

        // Waits until `bytes` bytes have been received in all.
        bool WaitForBytes(std::size_t bytes);

        void ReadyInd() override;
        void TransferedData(const Utils::ByteArray& data) override;
        void ErrorOccured(std::string text) override;
        void OnMsgException(const std::exception& e, iCore::MsgBase* msg, bool& handled) override;

        std::vector<Utils::ByteArray> received;

    private:
        std::atomic<std::size_t> m_receivedBytes{0};
    };

    // The bytes of blocks, joined.
    std::string Joined(const std::vector<Utils::ByteArray>& blocks);
}
