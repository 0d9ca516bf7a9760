#pragma once
// The desktop's virtual channel as a test scripts it, for the desktop-side
// channel server: opens that fail a given number of times, reads taken from
// a queue (an empty queue reads nothing, status Ok), write results taken from
// a script (Ok once it runs out). Every call of the factory and of a handle
// is recorded in `calls` ("open failed", "open", "write <size>", "handle
// closed"; reads only when they find something: "read <status>"), and any
// call made off the poller's thread is counted. The script may be changed
// from any thread while the server polls.

#include "Support/Journal.h"
#include "Utils/ThreadNames.h"
#include "VdiCommon/IChannelHandle.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace VdiServerTest
{
    struct ChannelScript
    {
        int failOpens = 0;
        std::size_t maxPacket = 1600;
        std::deque<VdiCommon::ChannelReadResult> reads;
        std::deque<VdiCommon::SendDataRes> writes;
    };

    class FakeChannel
    {
    public:
        using Script = ChannelScript;

        explicit FakeChannel(Script script = Script()) : m_state(std::make_shared<Shared>(std::move(script))) {}

        VdiCommon::CreateChannelFn Factory()
        {
            std::shared_ptr<Shared> state = m_state;
            return [state](ZevLogV2::Log&) -> std::unique_ptr<VdiCommon::IChannelHandle> {
                state->CheckThread();
                std::lock_guard<std::mutex> lock(state->mutex);
                if (state->script.failOpens > 0)
                {
                    --state->script.failOpens;
                    state->calls.Add("open failed");
                    return nullptr;
                }
                state->calls.Add("open");
                return std::make_unique<Handle>(state);
            };
        }

        // Adds reads to the queue.
        void QueueReads(const std::vector<VdiCommon::ChannelReadResult>& reads)
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->script.reads.insert(m_state->script.reads.end(), reads.begin(), reads.end());
        }

        // Adds write results to the script.
        void ScriptWrites(const std::vector<VdiCommon::SendDataRes>& writes)
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->script.writes.insert(m_state->script.writes.end(), writes.begin(), writes.end());
        }

        std::vector<Utils::ByteArray> Written() const
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            return m_state->written;
        }

        const TestSupport::Journal& Calls() const { return m_state->calls; }
        int OffThreadCalls() const { return m_state->offThread.load(); }

    private:
        struct Shared
        {
            explicit Shared(Script s) : script(std::move(s)) {}

            void CheckThread()
            {
                if (Utils::ThreadNames::Instance().CurrentThreadName().rfind("VdiSrvMsgThread", 0) != 0)
                {
                    ++offThread;
                }
            }

            mutable std::mutex mutex;
            Script script;
            std::vector<Utils::ByteArray> written;
            TestSupport::Journal calls;
            std::atomic<int> offThread{0};
        };

        class Handle : public VdiCommon::IChannelHandle
        {
        public:
            explicit Handle(std::shared_ptr<Shared> state) : m_state(std::move(state)) {}
            ~Handle() override
            {
                m_state->CheckThread();
                m_state->calls.Add("handle closed");
            }

            std::size_t GetMaxPacketSize() override
            {
                m_state->CheckThread();
                std::lock_guard<std::mutex> lock(m_state->mutex);
                return m_state->script.maxPacket;
            }

            VdiCommon::ChannelReadResult Read() override
            {
                m_state->CheckThread();
                std::lock_guard<std::mutex> lock(m_state->mutex);
                if (m_state->script.reads.empty())
                {
                    return {VdiCommon::ChannelReadStatus::Ok, Utils::ByteArray()};
                }
                VdiCommon::ChannelReadResult read = m_state->script.reads.front();
                m_state->script.reads.pop_front();
                m_state->calls.Add("read " + read.status.ToString());
                return read;
            }

            VdiCommon::SendDataRes Write(const Utils::ByteArray& packet) override
            {
                m_state->CheckThread();
                std::lock_guard<std::mutex> lock(m_state->mutex);
                m_state->written.push_back(packet);
                m_state->calls.Add("write " + std::to_string(packet.Size()));
                if (m_state->script.writes.empty())
                {
                    return VdiCommon::SendDataRes::Ok;
                }
                const VdiCommon::SendDataRes res = m_state->script.writes.front();
                m_state->script.writes.pop_front();
                return res;
            }

        private:
            std::shared_ptr<Shared> m_state;
        };

        std::shared_ptr<Shared> m_state;
    };
}
