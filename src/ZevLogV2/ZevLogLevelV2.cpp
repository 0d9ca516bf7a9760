/*
 * Turns level texts into masks and masks back into text. ParseLogLevelOptions splits the text into
 * items, reads each mode as a mask and stores it in a LevelMapper, by exact path or by pattern;
 * the function it returns asks that mapper for a node's mask. Level names and legacy numbers come
 * from one table, which both directions share.
 */
#include "ZevLogV2/ZevLogLevelV2.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/IntToString.h"
#include "Utils/LexicalCastV2.h"
#include "Utils/OptionsMap.h"
#include "ZevLogV2/ZevLogPathV2.h"

#include <boost/algorithm/string/join.hpp>
#include <boost/any.hpp>
#include <boost/lexical_cast/bad_lexical_cast.hpp>
#include <boost/lexical_cast/try_lexical_convert.hpp>
#include <boost/make_shared.hpp>

#include <fmt/format.h>

#include <map>
#include <utility>
#include <vector>

namespace
{
    using namespace ZevLogV2;

    // One level of the table. legacy counts only when hasLegacy is set; other rows hold 0 there,
    // which is also the number of Off.
    struct LevelRow
    {
        LogLevel level;
        std::string name;
        bool hasLegacy;
        LogLevel legacy;
    };

    // Made once on first use and never freed (records are written from
    // static destructors too).
    const std::vector<LevelRow>& LevelMapTable()
    {
        // Off must stay the first row: LevelMaskToString takes its name with front().
        static const auto* table = new std::vector<LevelRow>{
            {0, "Off", true, 0},
            {1, "Important", false, 0},
            {2, "Error", true, 1},
            {3, "LogError", false, 0},
            {4, "LogTraceOnce", false, 0},
            {5, "Warning", true, 2},
            {6, "LogInfo", false, 0},
            {7, "Info", true, 3},
            {8, "LogTrace", false, 0},
            {16, "User", true, 4},
        };
        return *table;
    }

    const LevelRow* FindRow(LogLevel level)
    {
        for (const LevelRow& row : LevelMapTable())
        {
            if (row.level == level) return &row;
        }
        return nullptr;
    }

    // Whole-text match where "*" stands for any run of characters and every
    // other character for itself. Iterative with one backtrack point, so a
    // pattern of many stars stays linear-times-pattern and never throws.
    bool GlobMatch(const std::string& pattern, const std::string& text)
    {
        std::size_t p = 0;
        std::size_t t = 0;
        std::size_t starP = std::string::npos;
        std::size_t starT = 0;
        while (t < text.size())
        {
            // Tested before the plain comparison, so that a star in the pattern stays a wildcard
            // even where the text has a star too.
            if (p < pattern.size() && pattern[p] == '*')
            {
                starP = p++;
                starT = t;
            }
            else if (p < pattern.size() && pattern[p] == text[t])
            {
                ++p;
                ++t;
            }
            else if (starP != std::string::npos)
            {
                // On a mismatch the latest star takes one more character and matching resumes
                // after it. For "R.*b" and "R.abcb" the star first gets as far as "a", fails at
                // "c", and ends up with "abc".
                p = starP + 1;
                t = ++starT;
            }
            else
            {
                return false;
            }
        }
        while (p < pattern.size() && pattern[p] == '*') ++p;
        return p == pattern.size();
    }

    // The parsed entries; the mask function shares them.
    class LevelMapper
    {
    public:
        void AddExact(const std::string& node, LogLevelMask mask)
        {
            if (!m_exact.emplace(node, mask).second)
            {
                ESS_THROW_PAYLOAD(ESS::Exception, ESS::ToWide("Duplicate node " + node), boost::any());
            }
        }

        void AddPattern(const std::string& node, LogLevelMask mask)
        {
            m_patterns.emplace_back(node, mask);
        }

        boost::optional<LogLevelMask> operator()(const Path& path) const
        {
            // An exact entry wins over any pattern. Patterns are tried in the order they were
            // added, so with "R.*" before "R.Zev*" the path R.ZevX gets the mask of "R.*".
            const auto exact = m_exact.find(path.FullName());
            if (exact != m_exact.end()) return exact->second;
            for (const auto& [pattern, mask] : m_patterns)
            {
                if (GlobMatch(pattern, path.FullName())) return mask;
            }
            return boost::none;
        }

    private:
        std::map<std::string, LogLevelMask> m_exact;
        std::vector<std::pair<std::string, LogLevelMask>> m_patterns;
    };

    // A signed 16-bit number. Boost's 16-bit reading computes in int and
    // overflows it on some texts that are not numbers, so only a text that
    // reads as a 64-bit number reaches it; any other is refused here with the
    // failure of the 16-bit conversion, which names that type.
    std::int16_t ToLevelNumber(const std::string& number)
    {
        // A text such as 70000 passes this test and is left to the 16-bit conversion at the end.
        std::int64_t wide = 0;
        if (!boost::conversion::try_lexical_convert(number, wide))
        {
            ESS_THROW_PAYLOAD(BadLexicalCast,
                              (LexCastHelpers::Msg<std::int16_t, std::string>(boost::bad_lexical_cast().what(), number)),
                              boost::any());
        }
        return LexicalCast<std::int16_t>(number);
    }

    // "N]": all levels up to N, N from 0 to 32.
    boost::optional<LogLevelMask> ParseUpTo(const std::string& number)
    {
        const std::int16_t n = ToLevelNumber(number);
        // The unsigned cast turns a negative number into a large one, so one comparison refuses
        // both ends: -1 becomes 65535.
        if (static_cast<std::uint16_t>(n) > 32) return boost::none;
        return LevelToMask(n);
    }

    // A legacy level 0 to 4.
    LogLevelMask ParseLegacy(const std::string& mode)
    {
        const std::int16_t legacy = ToLevelNumber(mode);
        for (const LevelRow& row : LevelMapTable())
        {
            // Legacy 2 finds the Warning row, level 5, and gives 0x1F; legacy 4 finds level 16 and
            // gives 0xFFFF.
            if (row.hasLegacy && row.legacy == legacy) return LevelToMask(row.level);
        }
        ESS_THROW_PAYLOAD(ESS::Exception, ESS::ToWide(fmt::format("Can't map legacy level {}", legacy)), boost::any());
    }

    boost::optional<LogLevelMask> ParseMode(const std::string& mode)
    {
        // An empty mode is refused first, since back() below needs at least one character. The
        // prefix is tested before the bracket, so "0x1F]" is treated as hexadecimal text.
        if (mode.empty()) return boost::none;
        if (mode.compare(0, 2, "0x") == 0)
        {
            unsigned int value = 0;
            if (!Utils::HexStringToInt(mode, value, true)) return boost::none;
            return static_cast<LogLevelMask>(value);
        }
        if (mode.back() == ']') return ParseUpTo(mode.substr(0, mode.size() - 1));
        return ParseLegacy(mode);
    }
}

namespace ZevLogV2
{
    LogLevelMask LevelToMask(LogLevel level)
    {
        if (level <= 0) return 0;
        if (level >= 32) return c_allLevels;
        // Level 5 gives 0x1F. The two tests above keep the shift between 1 and 31, as shifting a
        // 32-bit value by 32 is undefined.
        return (LogLevelMask(1) << level) - 1;
    }

    std::string LogLevelToString(LogLevel level)
    {
        const LevelRow* row = FindRow(level);
        return row != nullptr ? row->name : std::to_string(level);
    }

    std::string LevelMaskToString(LogLevelMask mask)
    {
        if (mask == 0) return LevelMapTable().front().name;
        // Some bit is set here, so the search for the highest one ends before high drops below 0.
        int high = 31;
        while ((mask & (LogLevelMask(1) << high)) == 0) --high;
        const LogLevel top = static_cast<LogLevel>(high + 1);
        // 0x1F has its highest bit at 4, so top is 5 and the mask equals LevelToMask(5): the
        // result is "Warning]". 0x12 has the same top but differs from 0x1F, so it goes on to the
        // list of names.
        if (mask == LevelToMask(top)) return LogLevelToString(top) + "]";

        std::vector<std::string> names;
        for (int bit = high; bit >= 0; --bit)
        {
            if ((mask & (LogLevelMask(1) << bit)) != 0) names.push_back(LogLevelToString(static_cast<LogLevel>(bit + 1)));
        }
        return fmt::format("{} ({})", Utils::IntToHexString(mask, true, 4), boost::algorithm::join(names, "/"));
    }

    LevelParseResult ParseLogLevelOptions(const std::string& text)
    {
        // The map sorts the items by node, which fixes the order in which patterns are tried and
        // lines are listed.
        const auto items = Utils::ParseOptionsMapCont<std::map<std::string, std::string>>(text);
        auto mapper = boost::make_shared<LevelMapper>();
        std::vector<std::string> lines;
        for (const auto& [node, mode] : items)
        {
            const boost::optional<LogLevelMask> mask = ParseMode(mode);
            if (!mask)
            {
                ESS_THROW_PAYLOAD(ESS::Exception,
                                  ESS::ToWide(fmt::format("Unable to parse mode '{}' for node '{}'", mode, node)),
                                  boost::any());
            }
            if (node.find('*') == std::string::npos) mapper->AddExact(node, *mask);
            else mapper->AddPattern(node, *mask);
            lines.push_back(fmt::format("{} = {}", node, LevelMaskToString(*mask)));
        }

        LevelParseResult res;
        res.maskFn = [mapper](const Path& path) { return (*mapper)(path); };
        res.description = boost::algorithm::join(lines, "\n");
        return res;
    }
}
