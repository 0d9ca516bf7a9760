/*
 * Turns the events of a loop and the exceptions of its handlers into journal entries a waiting
 * test can look for. The constructor hooks the bench to its own message thread, so an
 * ESS::TutException leaving a handler there becomes a "fail" entry and is marked handled, while
 * other exceptions are left as they are. Received blocks are kept whole beside a running byte
 * count.
 */
#include "LoopBench.h"

#include "ESS/Exceptions.h"
#include "Support/WaitUntil.h"
#include "Utils/StringUtils.h"

#include <gtest/gtest.h>

namespace NetLoopTest
{
    LoopBench::LoopBench()
    {
        Thread().AddErrorHook(Utils::SafeRef<iCore::IMsgProcessorErrorHook>(this, this));
    }

    bool LoopBench::WaitForBytes(std::size_t bytes)
    {
        return TestSupport::WaitUntil([&] { return m_receivedBytes.load() >= bytes; });
    }

    void LoopBench::ReadyInd()
    {
        journal.Add("ready");
    }

    void LoopBench::TransferedData(const Utils::ByteArray& data)
    {
        received.push_back(data);
        // Counted after the block is stored, so a waiter that sees the total reached does not run
        // ahead of the block.
        m_receivedBytes += data.Size();
        journal.Add("data " + std::to_string(data.Size()));
    }

    void LoopBench::ErrorOccured(std::string text)
    {
        journal.Add("error " + text);
    }

    void LoopBench::OnMsgException(const std::exception& e, iCore::MsgBase*, bool& handled)
    {
        if (const auto* failure = dynamic_cast<const ESS::TutException*>(&e))
        {
            journal.Add("fail " + Utils::WstringToUtf8(failure->Msg()));
            handled = true;
        }
    }

    std::string Joined(const std::vector<Utils::ByteArray>& blocks)
    {
        std::string all;
        for (const Utils::ByteArray& b : blocks)
        {
            if (!b.IsNull() && !b.IsEmpty())
            {
                all.append(reinterpret_cast<const char*>(b.Data()), b.Size());
            }
        }
        return all;
    }
}
