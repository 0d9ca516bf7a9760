#pragma once
// Levels and level masks of the log tree.
//
// A level (ZevLogV2::LogLevel) is a number from 1 to 31 for a tag; lower
// numbers are the more important ones. A mask (ZevLogV2::LogLevelMask) has
// bit n-1 set when level n is active; all ones activates every level. The
// standard tags use levels 1 to 8, components' own tags level 16 ("User").
//
// The level text (the option LogNodes) is a list of items "node = mode"
// separated by ";"; ParseLogLevelOptions turns it into a function from a
// node's path to its mask. A node is a full path (R.App) or a pattern with
// "*" for any run of characters (R.Zev*); a mode is "0x" with 1 to 8 hex
// digits, "N]" for all levels up to N (0 to 32), or a legacy level 0 to 4
// (Off, Error, Warning, Info, User).
//
// Pure functions; any thread. The level table is made on first use.

#include <boost/function.hpp>
#include <boost/optional.hpp>

#include <cstdint>
#include <string>

namespace ZevLogV2
{
    class Path;

    using LogLevel = std::int16_t;
    using LogLevelMask = std::uint32_t;

    // Levels 1 to 31 are valid for a tag.
    constexpr LogLevel c_logLevelCount = 32;
    constexpr LogLevelMask c_allLevels = 0xFFFFFFFFu;

    // The levels the table names.
    enum class KnownLogLevel : LogLevel
    {
        Off = 0,
        Important = 1,
        Error = 2,
        LogError = 3,
        LogTraceOnce = 4,
        Warning = 5,
        LogInfo = 6,
        Info = 7,
        LogTrace = 8,
        User = 16,
    };

    // The mask of every level up to level: 0 for level <= 0, all ones from 32.
    LogLevelMask LevelToMask(LogLevel level);

    // "Off" for 0; "<name>]" for the mask of all levels up to one level (its
    // number when the table has no name for it: "9]", "32]"); otherwise the
    // mask in hexadecimal with the set levels' names from the highest down:
    // "0x00000015 (Warning/LogError/Important)".
    std::string LevelMaskToString(LogLevelMask mask);

    // The table's name of the level, or the level in decimal.
    std::string LogLevelToString(LogLevel level);

    using LevelMaskFn = boost::function<boost::optional<LogLevelMask> (const Path&)>;

    struct LevelParseResult
    {
        // The mask of a node: its exact entry, else the first pattern (in
        // ascending order of the pattern texts) matching its whole path, else
        // none. Owns the parsed entries.
        LevelMaskFn maskFn;
        // One line "node = <LevelMaskToString>" per item, in node order.
        std::string description;
    };

    // Parses the whole text before returning anything; a bad text raises an
    // exception derived from std::exception ("Can't find '=' in ...",
    // "Duplicate key '...'", "Unable to parse mode '...' for node '...'",
    // "Can't map legacy level N" or the number conversion's own failure).
    LevelParseResult ParseLogLevelOptions(const std::string& text);
}
