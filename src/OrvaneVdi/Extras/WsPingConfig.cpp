/*
 * Reads the ping settings from a JSON text and hands out one process-wide result. GetConfig
 * fetches the raw text and ParseConfig checks it; the outcome is either a fully valid set or the
 * plain defaults, not a mixture of defaults and values from a refused text.
 */
#include "OrvaneVdi/Extras/WsPingConfig.h"

#include "AppUtils/AppConfig.h"
#include "OrvaneVdi/Extras/WsPingLog.h"
#include "Utils/JsonNode.h"
#include "Utils/StringUtils.h"

namespace OrvaneVdi::Extras
{
    namespace
    {
        constexpr std::int64_t c_maxCount = 1000;
        constexpr std::int64_t c_maxLength = 1048576;

        // Reads key into value when present; false when its value is no
        // integer in 0..max.
        bool ReadKey(const Utils::JsonNode& root, const wchar_t* key, std::int32_t& value, std::int64_t max)
        {
            const auto node = root.FindNode(key);
            if (!node) return true;
            if (!node->IsInteger()) return false;
            // Held in 64 bits until the range is checked, so a large number is refused rather than
            // cut down to a valid-looking 32-bit one.
            const std::int64_t read = node->AsInt();
            if (read < 0 || read > max) return false;
            value = static_cast<std::int32_t>(read);
            return true;
        }
    }

    namespace WsPing
    {
        WsPingCfg ParseConfig(const std::string& text)
        {
            const WsPingCfg defaults;
            if (text.empty()) return defaults;
            const std::wstring wide = Utils::LocaleStringToUnicode(text);
            // Empty text and text that is not JSON give the defaults without a log line; the
            // warning below is for JSON that breaks a rule.
            if (!Utils::JsonNode::IsValidJson(wide)) return defaults;
            // Filled separately from defaults, so values read before a failure are dropped with
            // it.
            WsPingCfg cfg;
            bool ok = false;
            try
            {
                const Utils::JsonNode root(wide);
                // The order checks come after all four reads, so a key given alone is compared
                // with its partner's default: a cntMin above the default cntMax is refused.
                ok = root.IsObject() && ReadKey(root, L"cntMin", cfg.cntMin, c_maxCount) &&
                     ReadKey(root, L"cntMax", cfg.cntMax, c_maxCount) &&
                     ReadKey(root, L"lenMin", cfg.lenMin, c_maxLength) &&
                     ReadKey(root, L"lenMax", cfg.lenMax, c_maxLength) && cfg.cntMin <= cfg.cntMax &&
                     cfg.lenMin <= cfg.lenMax;
            }
            catch (const Utils::JsonNode::Error&)
            {
                ok = false;
            }
            if (ok) return cfg;
            LogNode().Add(*ZevLogV2::g_warning,
                          "WsPingJson '{}' refused: integers with 0 <= cntMin <= cntMax <= {} and 0 <= lenMin <= "
                          "lenMax <= {} are expected; the defaults are used",
                          text, c_maxCount, c_maxLength);
            return defaults;
        }
    }

    WsPingCfg GetConfig()
    {
        // Initialised on the first call only, so the text is parsed once and later configuration
        // changes are not seen.
        static const WsPingCfg cfg =
            WsPing::ParseConfig(AppUtils::AppConfigInstance().GetRawValue("WsPingJson").value_or(std::string()));
        return cfg;
    }
}
