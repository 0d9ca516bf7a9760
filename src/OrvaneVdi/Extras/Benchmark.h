#pragma once
// OrvaneVdi::Extras::Benchmark: one run of the echo benchmark (see
// VdiTranspBench.h), the sender or the responder. It makes its transport at
// construction and, as the sender, starts on the first Connected: the end
// timer is armed and one packet is always in flight until it fires. The end
// of the run writes the result text and breaks the benchmark's thread.
//
// Lives on its message thread, owned by it (made there in thread-owned
// mode); the parameters and the result string belong to the caller, who
// waits for the thread's end.

#include "MediaBridgeControl/IMbcTransp.h"
#include "OrvaneVdi/Extras/VdiTranspBench.h"
#include "Utils/Random.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgTimerEx.h"

#include <boost/optional.hpp>

#include <chrono>
#include <cstdint>

namespace OrvaneVdi::Extras
{
    class Benchmark : iCore::MsgObjectThreadOwned, public MediaBridgeControl::IMbcTranspEvents
    {
    public:
        using TId = std::uint32_t;

        Benchmark(const CreateTranspFn& createFn, const BenchParams& params, std::wstring& result);
        ~Benchmark() override;

        // The first four bytes, little-endian; fatal for fewer.
        static TId GetId(const Utils::ByteArray& ba);

        void OnStateChanged() override;
        void OnRecvData(const Utils::ByteArray& data) override;

    private:
        void SendNextPacket();
        Utils::ByteArray PacketToSend();
        std::wstring GetResult() const;
        // Ends the run with this result.
        void Finish(const std::wstring& result);
        void Fail(const std::string& check);

        ZevLogV2::Log m_log;
        const BenchParams& m_params;
        std::wstring& m_result;
        std::shared_ptr<MediaBridgeControl::IMbcTransp> m_transp;
        boost::optional<std::chrono::steady_clock::time_point> m_start;
        iCore::MsgTimerEx m_endTimer;
        Utils::Random m_random;
        TId m_lastSendId = 0;
        int m_echoCount = 0;
        bool m_finished = false;
    };
}
