#pragma once
// VdiCommon::PacketLossEmulator: drops received channel packets on purpose,
// once per adapter, to test how the session transport copes with loss. Off
// unless enabled (the raw key "MbcAdapterLoss"). After dropAfterSec seconds it
// waits for the first pause of 400 ms or more between packets, then drops
// either the one packet after the pause or, in whole-pack mode, every packet
// of the burst after its first one, up to the next pause.
//
// Owned by the adapter and used on its thread; the clock is given so that a
// test can drive the timeline.

#include "Utils/ByteArray.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevMeta/ZevMetaEnum.h"

#include <boost/function.hpp>
#include <boost/optional.hpp>

#include <chrono>
#include <cstdint>

namespace VdiCommon
{
    class PacketLossEmulator
    {
    public:
        using Clock = std::chrono::steady_clock;
        using NowFn = boost::function<Clock::time_point()>;

        class State : public Utils::ComparableT<State>, public ZevMeta::SmartEnum
        {
        public:
            enum EnumType
            {
                WaitStartTime = 0,
                WaitSilence = 1,
                Dropping = 2,
                Completed = 3,
            };

            static const ZevMeta::EnumRawInfo& RawInfo()
            {
                static constexpr const char* g_names[] = {"WaitStartTime", "WaitSilence", "Dropping", "Completed"};
                static constexpr ZevMeta::EnumValueInt g_values[] = {0, 1, 2, 3};
                static constexpr ZevMeta::EnumRawInfo g_info{g_names, g_values, 4};
                return g_info;
            }

            ZEV_SMART_ENUM(State)
        };

        // The start time is now; the node "Dropper" goes under `parent`.
        PacketLossEmulator(ZevLogV2::Log& parent, const NowFn& now);

        // Switches the emulator on (dropAfterSec above 0) and logs "enabled".
        void Enable(std::int32_t dropAfterSec, bool dropWholePack);
        bool IsEnabled() const { return m_dropAfterSec > 0; }

        // True when the packet is to be dropped.
        bool DropPacket(const Utils::ByteArray& packet);

        State GetState() const { return m_emuState; }

    private:
        ZevLogV2::Log m_log;
        NowFn m_now;
        std::int32_t m_dropAfterSec = 0;
        bool m_dropWholePack = false;
        State m_emuState;
        Clock::time_point m_start;
        boost::optional<Clock::time_point> m_lastPacket;
        std::int32_t m_dropped = 0;
    };
}
