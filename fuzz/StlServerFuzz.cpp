// Fuzzes the server end of a session connection with arbitrary sequences of
// packets from a client, as the desktop side's peer would receive them: each
// step of the input is either a packet (command, source id, session id and
// number chosen right or wrong, data of any length, delivered whole or in two
// pieces) or raw bytes. The property is that no input ends the process: no
// fatal assert (a nested dispatch, a missing session), no crash, no leak.
// The server lives for one input, on a message thread of the fuzzer's own.

#include "NoStackTrace.h"
#include "SessTranspLayer/StlConnection.h"
#include "SessTranspLayer/StlPacketSerializer.h"
#include "Utils/DelayInit.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace
{
    using SessTranspLayer::StlCmd;
    using SessTranspLayer::StlPacket;
    using SessTranspLayer::StlPacketSerializer;

    constexpr SessTranspLayer::SrcId c_clientId = 0x1122334455667788;
    constexpr std::uint32_t c_sessionId = 0xABCD;

    class Input
    {
    public:
        Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
        bool Empty() const { return m_at >= m_size; }
        std::uint8_t Byte() { return Empty() ? 0 : m_data[m_at++]; }
        Utils::ByteArray Bytes(std::size_t n)
        {
            n = n < m_size - m_at ? n : m_size - m_at;
            Utils::ByteArray res = n == 0 ? Utils::ByteArray() : Utils::ByteArray(m_data + m_at, n);
            m_at += n;
            return res;
        }

    private:
        const std::uint8_t* m_data;
        std::size_t m_size;
        std::size_t m_at = 0;
    };

    // The transport under the server: what the server sends goes nowhere.
    class Transport : public SessTranspLayer::IStlTransport, public SessTranspLayer::IStl2Owner
    {
    public:
        bool IsConnected() const override { return true; }
        void SetUser(SessTranspLayer::IStlTransport2Owner& user) override { this->user = &user; }
        // Written at once: its fate is told inside the call.
        void Send(const Utils::ByteArray&) override { user->OnChunkFate(taken++, SessTranspLayer::ChunkFate::Written); }
        std::uint64_t ChunksTaken() const override { return taken; }

        void Connected(SessTranspLayer::SrcId) override {}
        void ReceiveData(const Utils::ByteArray&, SessTranspLayer::SrcId) override {}
        void Disconnected(SessTranspLayer::DiscCause, SessTranspLayer::SrcId) override {}

        SessTranspLayer::IStlTransport2Owner* user = nullptr;
        std::uint64_t taken = 0;
    };

    // Made once and kept for the process's life: at exit the timer thread,
    // a static, is gone before a static message thread could be stopped.
    iCore::MsgThread* g_thread = nullptr;
    ZevLogV2::Log* g_log = nullptr;

    void Deliver(Transport& t, const Utils::ByteArray& bytes, std::size_t cut)
    {
        if (bytes.IsEmpty())
        {
            return;
        }
        if (cut == 0 || cut >= bytes.Size())
        {
            t.user->OnDataReceived(bytes);
            return;
        }
        t.user->OnDataReceived(Utils::ByteArray(bytes.Data(), cut));
        t.user->OnDataReceived(Utils::ByteArray(bytes.Data() + cut, bytes.Size() - cut));
    }

    void RunSteps(Input& in, Transport& t)
    {
        std::uint16_t number = 0;
        int steps = 0;
        while (!in.Empty() && ++steps < 64)
        {
            const std::uint8_t op = in.Byte();
            const std::uint8_t how = in.Byte();
            if ((op & 0x0F) == 0x0F)
            {
                Deliver(t, in.Bytes(how), 0);
                continue;
            }
            if ((op & 0x0F) == 0x0E)
            {
                t.user->OnError(L"fuzz");
                continue;
            }
            StlPacket p(c_clientId, c_sessionId, number, StlCmd::cmdData, in.Bytes(op >> 4 == 0 ? 0 : in.Byte()));
            p.m_cmd = static_cast<std::uint16_t>(op & 0x07);
            if (how & 0x01)
            {
                p.m_srcId = how & 0x02 ? 0 : c_clientId + 1;
            }
            if (how & 0x04)
            {
                p.m_sessionId = c_sessionId + 1;
            }
            if (how & 0x08)
            {
                p.m_packetNum = static_cast<std::uint16_t>(number + 1);
            }
            else
            {
                ++number;
            }
            Deliver(t, StlPacketSerializer::Serialize(p), how >> 4);
        }
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::SkipStackTraces();
    Utils::DelayInitHost::Inst().DoInit();
    g_thread = std::make_unique<iCore::MsgThread>("Fuzz", Platform::Thread::NormalPriority, true,
                                                  iCore::MsgThreadStrict)
                   .release();
    iCore::MsgThreadFnBlocked(*g_thread, [] {
        g_log = std::make_unique<ZevLogV2::Log>(ZevLogV2::RootNode(), "Fuzz", false, ZevLogV2::ChildrenDetach::Forbid)
                    .release();
        // Records are built but kept nowhere here; building them would only
        // slow the fuzzer down.
        g_log->SetLevel(0, true);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    Transport t;
    std::unique_ptr<SessTranspLayer::StlConnection> server;
    iCore::MsgThreadFnBlocked(*g_thread, [&] {
        SessTranspLayer::StlConnectionParam param;
        param.isClient = 0;
        param.maxPacketSize = 1 + in.Byte() * 8;
        param.fragmentTimeoutMs = 1200;
        server = std::make_unique<SessTranspLayer::StlConnection>(param, *g_log, t, t);
        RunSteps(in, t);
        // Events the steps posted go with the server: one hop per input keeps
        // the fuzzer fast enough; the packet path dispatches directly.
        server.reset();
    });
    return 0;
}
