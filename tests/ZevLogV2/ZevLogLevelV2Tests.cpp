/*
 * Checks how level numbers become bit masks, how masks are put into words, and how option texts
 * such as "R = 3; R.App = 0x5" are parsed. Accepted texts yield a function from a path to an
 * optional mask, which the tests call with paths built by MakePath; an empty result means that no
 * entry applies to the node. Refused texts have to throw. The last test follows such a failure
 * from the exception, through the hooks, to the record that SetLogLevels leaves on the root.
 */
#include "LogCapture.h"
#include "Support/HookSink.h"
#include "Utils/LexicalCast.h"
#include "ZevLogV2/ZevLogLevelV2.h"
#include "ZevLogV2/ZevLogPathV2.h"

#include <boost/lexical_cast/bad_lexical_cast.hpp>
#include <boost/make_shared.hpp>
#include <boost/optional/optional_io.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <typeinfo>

namespace
{
    using namespace ZevLogV2;
    using testing::AllOf;
    using testing::ElementsAre;
    using testing::HasSubstr;
    using testing::StartsWith;

    TEST(ZevLogLevel, LevelToMask)
    {
        // Level N switches on the N lowest bits, so 7 gives 0x7F. Zero and negative levels give an
        // empty mask. From 32 on all bits are set; this edge needs its own rows because shifting a
        // 32-bit value by 32 is undefined in C++.
        EXPECT_EQ(LevelToMask(7), 0x7Fu);
        EXPECT_EQ(LevelToMask(1), 0x1u);
        EXPECT_EQ(LevelToMask(0), 0u);
        EXPECT_EQ(LevelToMask(-3), 0u);
        EXPECT_EQ(LevelToMask(31), 0x7FFFFFFFu);
        EXPECT_EQ(LevelToMask(32), 0xFFFFFFFFu);
        EXPECT_EQ(LevelToMask(40), 0xFFFFFFFFu);
    }

    TEST(ZevLogLevel, MaskTexts)
    {
        // A mask without gaps from bit 0 up is written as its highest level and "]": 0x7F is
        // "Info]", and 0x1FF is "9]" because level 9 has no name. Other masks are written in hex
        // with their levels from high to low: 0x15 has bits 0, 2 and 4, which are levels 1, 3 and
        // 5, hence Warning/LogError/Important.
        const std::vector<std::pair<LogLevelMask, std::string>> cases = {
            {0x0, "Off"},
            {0x1, "Important]"},
            {0x7F, "Info]"},
            {0xFFFF, "User]"},
            {0x1FF, "9]"},
            {0xFFFFFFFF, "32]"},
            {0x5, "0x00000005 (LogError/Important)"},
            {0x15, "0x00000015 (Warning/LogError/Important)"},
            {0x80000000, "0x80000000 (32)"},
        };
        for (const auto& [mask, text] : cases)
        {
            EXPECT_EQ(LevelMaskToString(mask), text) << std::hex << mask;
        }
        EXPECT_EQ(LogLevelToString(16), "User");
        EXPECT_EQ(LogLevelToString(12), "12");
    }

    // A chain of paths R.a.b... for the mask function.
    Path MakePath(const std::string& fullName)
    {
        // Built from the root down: each name before a dot becomes the shared parent of the next,
        // and the last is returned by value. "R.a.b" makes R, then a below it, and returns b below
        // a.
        boost::shared_ptr<const Path> parent;
        std::string::size_type start = 0;
        for (;;)
        {
            const auto dot = fullName.find('.', start);
            // For the last name dot is npos, and npos - start is still larger than what remains,
            // so substr runs to the end of the text.
            const std::string name = fullName.substr(start, dot - start);
            if (dot == std::string::npos) return Path(parent, name);
            parent = boost::make_shared<const Path>(parent, name);
            start = dot + 1;
        }
    }

    // One row: the option text, the node that is asked about, and its mask. boost::none says that
    // no entry applies, which differs from a mask of 0, where an entry switches everything off.
    struct ParseCase
    {
        const char* text;
        const char* node;
        boost::optional<LogLevelMask> mask;
    };

    TEST(ZevLogLevel, ParseAcceptsAndMaps)
    {
        // A bare number is a legacy level with a mapping of its own: 1, 2, 3 and 4 open the levels
        // up to 2, 5, 7 and 16. "N]" opens the levels up to N, and a 0x value is the mask itself.
        // An exact name beats a pattern wherever it stands; of the two matching patterns R.* and
        // R.A*, the first is used. Only the star is special: "(x)+" is literal, and the last row
        // needs a b in the name, though as a regular expression it would match.
        const std::vector<ParseCase> cases = {
            {" ; R = 4;; ", "R", 0xFFFF},
            {"R = 0", "R", 0},
            {"R = 1", "R", 0x3},
            {"R = 2", "R", 0x1F},
            {"R = 3", "R", 0x7F},
            {"R=0x5", "R", 0x5},
            {"R = 0xABCDEF01", "R", 0xABCDEF01},
            {"R = 0xabc", "R", 0xABC},
            {"R = 0]", "R", 0},
            {"R = 9]", "R", 0x1FF},
            {"R = 32]", "R", 0xFFFFFFFF},
            {"R = 3", "R.App", boost::none},
            {"R.App = 4", "R.App", 0xFFFF},
            {"R.Zev* = 0x5", "R.ZevNet.Sock", 0x5},
            {"R.Zev* = 0x5", "R.Ze", boost::none},
            {"*Sock = 1", "R.ZevNet.Sock", 0x3},
            {"R.* = 2; R.A* = 3", "R.App", 0x1F},
            {"R.A* = 3; R.App = 1", "R.App", 0x3},
            {"R.App = 1; *App = 3", "R.App", 0x3},
            {"R.(x)+ = 1", "R.(x)+", 0x3},
            {"R.(x)+ = 1", "R.(xx)", boost::none},
            {"R.a*b*c*d*e*f*g*h*i*j*k*l* = 1", "R.aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", boost::none},
        };
        for (const ParseCase& c : cases)
        {
            const LevelParseResult res = ParseLogLevelOptions(c.text);
            EXPECT_EQ(res.maskFn(MakePath(c.node)), c.mask) << c.text << " for " << c.node;
        }
    }

    TEST(ZevLogLevel, ParseDescriptionIsInNodeOrder)
    {
        const LevelParseResult res = ParseLogLevelOptions("R.Zev* = 0x5; R = 3; R.App = 4");
        // The entries are sorted by node, not kept as typed, and show the resulting masks: legacy
        // 3 appears as Info] and 4 as User].
        EXPECT_EQ(res.description, "R = Info]\nR.App = User]\nR.Zev* = 0x00000005 (LogError/Important)");
    }

    TEST(ZevLogLevel, ParseRefusesWithItsTexts)
    {
        // "Can't cast" means that the mode is no 16-bit number; "Unable to parse mode" covers
        // numbers out of range, such as 33] or nine hex digits, and empty values. Only a small x
        // marks hex, so 0XFF goes to the number conversion. An entry is split at its first '=',
        // which leaves "1 = 2" as the mode.
        const std::vector<std::pair<const char*, const char*>> cases = {
            {"R = Info", "Can't cast"},
            {"R = 5", "Can't map legacy level 5"},
            {"R = 33]", "Unable to parse mode '33]' for node 'R'"},
            {"R = -1]", "Unable to parse mode '-1]' for node 'R'"},
            {"R = 0x", "Unable to parse mode '0x' for node 'R'"},
            {"R = 0x123456789", "Unable to parse mode '0x123456789' for node 'R'"},
            {"R = 0XFF", "Can't cast"},
            {"R = x]", "Can't cast"},
            {"R = 1234567x]", "Can't cast"},
            {"R = 40000]", "Can't cast"},
            {"R = ", "Unable to parse mode '' for node 'R'"},
            {"R = 1; R.App", "Can't find '=' in R.App"},
            {"R = 1; R = 2", "Duplicate key 'R'"},
            {"R.App = 1 = 2", "Can't cast"},
        };
        for (const auto& [text, what] : cases)
        {
            try
            {
                ParseLogLevelOptions(text);
                // ADD_FAILURE does not throw, so the remaining rows still run.
                ADD_FAILURE() << text << " was accepted";
            }
            catch (const std::exception& e)
            {
                EXPECT_NE(std::string(e.what()).find(what), std::string::npos) << text << ": " << e.what();
            }
        }
    }

    // The failure of the conversion of a level text to the 16-bit level
    // number, as LexicalCast words it.
    std::string LevelNumberCastFailure(const std::string& value)
    {
        // typeid names differ between compilers, so the expected text is put together from them
        // instead of being written out.
        return std::string("Can't cast '") + typeid(std::string).name() + "' -> '" + typeid(std::int16_t).name() +
               "', value '" + value + "': " + boost::bad_lexical_cast().what();
    }

    // Narrows character by character, which keeps the text intact only if it is ASCII.
    std::string AsciiOf(const std::wstring& text)
    {
        return std::string(text.begin(), text.end());
    }

    // A mode that is no 16-bit number is refused by the one conversion to the
    // level number: its failure names that type where it is raised, where the
    // hooks see it (once) and in the root's record of the refused text.
    TEST(ZevLogLevel, ModeThatIsNoLevelNumberIsRefusedByItsConversion)
    {
        // The second column is what reaches the conversion: the "]" is already cut off. 40000 is a
        // proper number but exceeds 32767, the largest 16-bit level.
        const std::vector<std::pair<std::string, std::string>> cases = {
            {"R = Info", "Info"},          // a legacy level
            {"R = x]", "x"},               // all levels up to N
            {"R = 1234567x]", "1234567x"}, // one that the library's 16-bit reading overflows on
            {"R = +]", "+"},
            {"R = 40000]", "40000"},       // a number beyond 16 bits
        };
        for (const auto& [text, value] : cases)
        {
            const std::string expected = LevelNumberCastFailure(value);
            std::vector<std::string> offered;
            {
                // The sink is confined to this block because SetLogLevels parses the same text
                // again below; offered carries the messages out.
                const TestSupport::HookSink hooks;
                try
                {
                    ParseLogLevelOptions(text);
                    ADD_FAILURE() << text << " was accepted";
                }
                catch (const BadLexicalCast& e)
                {
                    EXPECT_EQ(AsciiOf(e.Msg()), expected) << text;
                }
                for (const TestSupport::HookSink::Record& rec : hooks.Records()) offered.push_back(AsciiOf(rec.msg));
            }
            // Exactly one message is allowed, so a second conversion attempt or a failure raised
            // anew would show up here.
            EXPECT_THAT(offered, ElementsAre(expected)) << text;

            LogTest::CapturedRoot cap;
            // SetLogLevels turns the exception into a false result and a single LogError record on
            // R, which quotes the refused text.
            EXPECT_FALSE(cap.root.SetLogLevels(text));
            EXPECT_THAT(cap.Lines(),
                        ElementsAre(AllOf(StartsWith("R|LogError|Failed to set log level options '" + text + "'; exception:\n"),
                                          HasSubstr(expected))))
                << text;
        }
    }
}
