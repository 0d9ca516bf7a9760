/*
 * Turns the benchmark's configuration text into a BenchParams. ParseBenchParams has the text split
 * into a map, and Check copies the known keys into the fields through Read and then tests the
 * ranges. Each helper reports by a reason string, where empty means success. Only ParseBenchParams
 * acts on a reason, from a helper or an exception: it logs it and falls back to the defaults.
 */
#include "OrvaneVdi/Extras/BenchParams.h"

#include "ESS/BaseException.h"
#include "Utils/OptionsMapExtract.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevLogV2/ZevLogTagV2.h"

#include <fmt/format.h>

namespace OrvaneVdi::Extras
{
    namespace
    {
        // Benchmark multiplies the duration by 1000 in int; this limit gives 1296000000, still
        // below the int maximum of 2147483647.
        constexpr int c_maxDurationSec = 1296000;
        // The packet's identifier is its first four bytes, and Benchmark::GetId asserts on
        // anything shorter.
        constexpr int c_minPackSize = 4;
        constexpr int c_maxPackSize = 1048576;

        // Reads one key into `field`; the reason it cannot, or empty.
        template<class T>
        std::string Read(const Utils::OptionsMap& map, const std::string& key, T& field)
        {
            if (map.count(key) == 0)
            {
                return std::string();
            }
            const boost::optional<T> value = Utils::Extract<T>(map, key, false);
            if (!value)
            {
                return "value '" + map.at(key) + "' of '" + key + "' does not convert";
            }
            field = *value;
            return std::string();
        }

        std::string Check(const Utils::OptionsMap& map, BenchParams& params)
        {
            // The list is built before the loop starts, so all three reads run, and the first
            // failure in this order is the one reported.
            for (const std::string& reason : {Read(map, "sending", params.sending),
                                              Read(map, "durationSec", params.durationSec),
                                              Read(map, "packSizeBytes", params.packSizeBytes)})
            {
                if (!reason.empty()) return reason;
            }
            if (params.durationSec < 1 || params.durationSec > c_maxDurationSec)
            {
                return fmt::format("durationSec {} is outside 1..{}", params.durationSec, c_maxDurationSec);
            }
            if (params.packSizeBytes < c_minPackSize || params.packSizeBytes > c_maxPackSize)
            {
                return fmt::format("packSizeBytes {} is outside {}..{}", params.packSizeBytes, c_minPackSize,
                                   c_maxPackSize);
            }
            return std::string();
        }
    }

    BenchParams ParseBenchParams(const std::string& text, std::string* warning)
    {
        BenchParams params;
        std::string reason;
        try
        {
            reason = Check(Utils::ParseOptionsMapCont<Utils::OptionsMap>(text), params);
        }
        catch (const ESS::BaseException& e)
        {
            reason = Utils::WstringToUtf8(e.Msg());
        }
        if (reason.empty())
        {
            return params;
        }
        const std::string line = "VmwareTranspBench '" + text + "' refused, the defaults are used: " + reason;
        ZevLogV2::RootNode().Add(*ZevLogV2::g_warning, line.c_str());
        if (warning != nullptr)
        {
            *warning = line;
        }
        // A fresh object, because params may be half filled: "durationSec=20;packSizeBytes=2" has
        // stored 20 before the size is refused, yet the caller gets 10 and 4096.
        return BenchParams();
    }
}
