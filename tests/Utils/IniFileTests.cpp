// Utils::IniFile and its sections and items: how lines become sections and
// items (comments, quotes, headers, duplicates, the error texts with their
// 0-based lines and raw data), truth values, the identifier rule of section
// names, the look-ups and the fatal misuse checks.

#include "Support/DeathTest.h"
#include "Support/HookSink.h"
#include "ThrownMessage.h"
#include "Utils/IniFile.h"
#include "Utils/IniFileUtils.h"

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
    using TextLines = std::vector<std::string>;

    // Tells the source how to get the text of a line from a container element; here the element is
    // the text. It is a named object because the source refuses a temporary.
    const auto g_sameLine = [](const std::string& line) { return line; };
    using LineSource = Utils::IniFile::ContDataSrc<TextLines, decltype(g_sameLine)>;

    // A source would keep dangling references to temporaries.
    static_assert(!std::is_constructible_v<LineSource, TextLines&&, decltype(g_sameLine)>);
    // The same rule for the accessor: the list may be a named object, but a temporary function
    // must not compile.
    static_assert(!std::is_constructible_v<LineSource, const TextLines&, decltype(g_sameLine)&&>);

    // The source ends with this call while the callers read the file afterwards, so what Load
    // keeps must not depend on it. A parse error passes through to the caller.
    void LoadLines(Utils::IniFile& file, const TextLines& lines, const Utils::IniFileConfig& config)
    {
        LineSource source(lines, g_sameLine);
        file.Load(source, config);
    }

    // "[section] name=value@line ..." for every section and item in order.
    std::string Dump(const Utils::IniFile& file)
    {
        std::string text;
        for (std::size_t s = 0; s < file.SectionCount(); ++s)
        {
            const Utils::IniFileSection& section = file.Section(s);
            // The first section gets no leading blank. A file without any section gives an empty
            // string, which is what some failed loads leave behind.
            text += (text.empty() ? "[" : " [") + section.Name() + "]";
            for (std::size_t i = 0; i < section.ItemCount(); ++i)
            {
                const Utils::IniFileItem& item = section.Item(i);
                // m_line is the 0-based index of the item's line in the input, so blank and
                // comment lines show up as gaps.
                text += " " + item.m_name + "=" + item.m_value + "@" + std::to_string(item.m_line);
            }
        }
        return text;
    }

    // Allows section headers. Duplicates stay refused unless the caller asks for them, separately
    // for sections and for items.
    Utils::IniFileConfig WithSections(bool duplicateSections = false, bool duplicateItems = false)
    {
        Utils::IniFileConfig config;
        config.m_allowSections = true;
        config.m_allowDuplicateSections = duplicateSections;
        config.m_allowDuplicateItems = duplicateItems;
        return config;
    }

    // Replaces the three comment markers and the quote character and leaves the other settings at
    // their defaults.
    Utils::IniFileConfig ShellStyle()
    {
        Utils::IniFileConfig config;
        config.m_lineComment = "#";
        config.m_blockCommentBegin = "<<";
        config.m_blockCommentEnd = ">>";
        config.m_quoteChar = '\'';
        return config;
    }

    // One input with its settings and the outcome wanted from loading it.
    struct LoadCase
    {
        const char* name;
        TextLines lines;
        Utils::IniFileConfig config;
        // Checked after a parse error too, so it also fixes what a failed load leaves in the file.
        std::string content;                // what the file holds afterwards
        // The initialiser lets cases without an error leave this member out.
        std::optional<std::string> error = {};  // the parse error's text, if any
    };

    // Google Test prints a parameter with this operator; without it a failure would show the raw
    // bytes of the struct.
    std::ostream& operator<<(std::ostream& os, const LoadCase& c)
    {
        return os << c.name;
    }

    // The case's name as a test name: letters and digits, "_" for the rest.
    std::string CaseName(const testing::TestParamInfo<LoadCase>& info)
    {
        std::string name = info.param.name;
        // Test names may hold just letters, digits and underscores and must be unique in the
        // suite, so two case names must not differ by punctuation alone.
        for (char& c : name)
        {
            // The cast is needed because isalnum is undefined for negative values, which a plain
            // char can have.
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    }

    class IniFileLoad : public testing::TestWithParam<LoadCase>
    {
    };

    TEST_P(IniFileLoad, GivesSectionsAndItems)
    {
        const LoadCase& c = GetParam();
        // Declared outside the try block so that its content can still be read after a failed
        // load.
        Utils::IniFile file;
        try
        {
            LoadLines(file, c.lines, c.config);
            // Reached when Load did not throw, so a case that names an error fails here.
            EXPECT_FALSE(c.error) << "no parse error";
        }
        catch (const Utils::IniFileParseError& e)
        {
            // Checked before the text is read, since an empty optional must not be dereferenced.
            ASSERT_TRUE(c.error) << "unexpected parse error";
            EXPECT_EQ(e.Msg(), ESS::ToWide(*c.error));
        }
        EXPECT_EQ(Dump(file), c.content);
    }

    INSTANTIATE_TEST_SUITE_P(Cases, IniFileLoad, testing::Values(
        // Files without items still have their one section.
        LoadCase{"no lines", {}, {}, "[default]"},
        LoadCase{"blank and comment lines", {"", " \t ", "// note", "/* open", "still */", "/**/"}, {}, "[default]"},
        LoadCase{"block comment open at the end", {"/* never closed", "k = v"}, {}, "[default]"},

        // Items and values.
        LoadCase{"line comment after a value", {"key = value // note"}, {}, "[default] key=value@0"},
        LoadCase{"comment marker between quotes", {"url = \"a//b\""}, {}, "[default] url=a//b@0"},
        LoadCase{"blanks cut from both ends", {"\t key \t=\t value \r\n"}, {}, "[default] key=value@0"},
        LoadCase{"block comment inside a line", {"a /* b */ c"}, {}, "[default] a  c=@0"},
        LoadCase{"block comment over lines", {"x = 1 /*", "y = 2", "*/ z = 3"}, {}, "[default] x=1@0 z=3@2"},
        LoadCase{"closing marker ends the line", {"a /* b */", "c = 1"}, {}, "[default] a=@0 c=1@1"},
        LoadCase{"nested block comments", {"/* /* */ */", "k = v"}, {}, "[default] k=v@1"},
        LoadCase{"nested comment still open", {"/* /* */", "k = v", "*/ m = 1"}, {}, "[default] m=1@2"},
        LoadCase{"odd quote keeps the comment open", {"/* he said \" */", "k = v", "*/ m = 1"}, {}, "[default] m=1@2"},
        LoadCase{"line comment inside a block comment", {"/* // */", "x = 1 */ y = 2"}, {}, "[default] y=2@1"},
        LoadCase{"opening marker between quotes", {"k = \"/*\"", "m = 1"}, {}, "[default] k=/*@0 m=1@1"},
        LoadCase{"closing marker before a closing quote", {"k = \"a*/\""}, {}, "[default] k=a*/@0"},
        LoadCase{"quoted closing marker inside a comment", {"/*", "k = \"a*/\" m = 1", "*/ n = 2"}, {},
                 "[default] n=2@2"},
        LoadCase{"closing marker before an opening quote", {"/* x */\"y\" = 1"}, {}, "[default] \"y\"=1@0"},
        LoadCase{"no separator", {"name"}, {}, "[default] name=@0"},
        LoadCase{"empty value", {"name ="}, {}, "[default] name=@0"},
        LoadCase{"empty name", {"=x"}, {}, "[default] =x@0"},
        LoadCase{"split at the first separator", {"a = b = c"}, {}, "[default] a=b = c@0"},
        LoadCase{"two quotes", {"k = \"\""}, {}, "[default] k=@0"},
        LoadCase{"one quote", {"k = \""}, {}, "[default] k=\"@0"},
        LoadCase{"only the outer quotes go", {"k = \"a\"b\""}, {}, "[default] k=a\"b@0"},
        LoadCase{"quotes inside the name stay", {"\"k\" = 1"}, {}, "[default] \"k\"=1@0"},
        LoadCase{"bytes above 127", {"\xCA\xEB\xFE\xF7 = \xC7\xED\xE0\xF7"}, {}, "[default] \xCA\xEB\xFE\xF7=\xC7\xED\xE0\xF7@0"},
        LoadCase{"line indices count every line", {"", "// c", "a = 1", "", "b = 2"}, {}, "[default] a=1@2 b=2@4"},
        LoadCase{"other markers and quote", {"a = 'x # y' # note", "<< b = 2", ">> c = 3"}, ShellStyle(),
                 "[default] a=x # y@0 c=3@2"},

        // Sections.
        LoadCase{"items before the first header", {"a = 1", "[Common]", "b = 2"}, WithSections(),
                 "[default] a=1@0 [Common] b=2@2"},
        LoadCase{"file beginning with a header", {"[Common]", "b = 2"}, WithSections(), "[Common] b=2@1"},
        LoadCase{"empty section name", {"[]", "b = 2"}, WithSections(), "[] b=2@1"},
        LoadCase{"name with space, dash, underscore", {"[My Section-2_x]"}, WithSections(), "[My Section-2_x]"},
        LoadCase{"comment after a header", {"[Common] // note"}, WithSections(), "[Common]"},
        LoadCase{"same item name in two sections", {"[A]", "k = 1", "[B]", "k = 2"}, WithSections(),
                 "[A] k=1@1 [B] k=2@3"},
        LoadCase{"duplicate sections allowed", {"[A]", "x = 1", "[A]", "y = 2"}, WithSections(true),
                 "[A] x=1@1 [A] y=2@3"},
        LoadCase{"duplicate items allowed", {"a = 1", "a = 2"}, WithSections(false, true), "[default] a=1@0 a=2@1"},

        // Errors: the file keeps what came before the failing line.
        LoadCase{"closing marker without comment", {"a = 1", "*/"}, {}, "[default] a=1@0",
                 "Can't close global comment at 1; data: */"},
        LoadCase{"closing marker after the comment closed", {"/* x */ */ y"}, {}, "",
                 "Can't close global comment at 0; data: /* x */ */ y"},
        LoadCase{"header without sections", {"a = 1", "  [Common]  "}, {}, "[default] a=1@0",
                 "Sections not allowed at 1; data:   [Common]  "},
        LoadCase{"bad header without sections", {"[Common"}, {}, "", "Sections not allowed at 0; data: [Common"},
        LoadCase{"header without closing bracket", {"[Common"}, WithSections(), "",
                 "Bad section syntax at 0; data: [Common"},
        LoadCase{"text after a header", {"[A]", "[Common] extra"}, WithSections(), "[A]",
                 "Bad section syntax at 1; data: [Common] extra"},
        LoadCase{"lone bracket", {"["}, WithSections(), "", "Bad section syntax at 0; data: ["},
        LoadCase{"blanks inside the brackets", {"[ Common ]"}, WithSections(), "", "Bad identificator  Common "},
        LoadCase{"name beginning with a digit", {"[2nd]"}, WithSections(), "", "Bad identificator 2nd"},
        LoadCase{"name beginning with an underscore", {"[_a]"}, WithSections(), "", "Bad identificator _a"},
        LoadCase{"explicit default after items", {"a = 1", "[default]"}, WithSections(), "[default] a=1@0",
                 "Duplicate section, name default"},
        LoadCase{"duplicate section", {"[A]", "[B]", "[A]"}, WithSections(), "[A] [B]", "Duplicate section, name A"},
        LoadCase{"duplicate item", {"a = 1", "b = 2", "a = 2"}, {}, "[default] a=1@0 b=2@1", "Duplicate item a"}),
        CaseName);

    TEST(IniFileItem, AsBool)
    {
        struct Case
        {
            std::string value;
            std::optional<bool> result;     // none: not a truth value
        };
        // Accepts 1, t and true or 0, f and false in upper, lower or mixed case, and just as whole
        // words: "tru", "truee" and "01" are refused like the empty value.
        const std::vector<Case> cases = {
            {"1", true}, {"t", true}, {"T", true}, {"True", true}, {"TRUE", true}, {"tRuE", true},
            {"0", false}, {"f", false}, {"F", false}, {"False", false}, {"false", false},
            {"yes", {}}, {"on", {}}, {"2", {}}, {"", {}}, {"01", {}}, {"tru", {}}, {"truee", {}}, {"\xD4", {}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE("value '" + c.value + "'");
            // The item parses the whole line itself, with 7 as its line number and " as the quote.
            // Name and number come back in the exception text below.
            const Utils::IniFileItem item("Flag = " + c.value, 7, '"');
            // Makes sure that parsing left the value unchanged; otherwise the checks below would
            // test another text than the case shows.
            ASSERT_EQ(item.m_value, c.value);

            // Starts as the opposite of the wanted answer: true for "1", which must become false,
            // and false for "yes", which must become true.
            bool failed = !c.result;    // must be overwritten either way
            // With a flag passed, a value that is no truth value gives false and sets the flag
            // instead of throwing.
            EXPECT_EQ(item.AsBool(&failed), c.result.value_or(false));
            EXPECT_EQ(failed, !c.result);

            // Without a flag a good value gives the same result, and a bad one has to throw, as
            // the end of the loop checks.
            if (c.result)
            {
                EXPECT_EQ(item.AsBool(), *c.result);
                continue;
            }
            // Set up just before the throwing call, so the count below belongs to that one
            // exception.
            TestSupport::HookSink hooks;
            EXPECT_EQ(TestUtils::ThrownMessage<Utils::IniFileItem::ConvertException>([&] { item.AsBool(); }),
                      ESS::ToWide("Can't convert item's Flag value " + c.value + " to bool in line 7"));
            EXPECT_EQ(hooks.Records().size(), 1u);
        }
    }

    TEST(IniFileUtils, IdentifierRule)
    {
        // A name begins with an ASCII letter and goes on with letters, digits, blanks, dashes or
        // underscores. The empty name passes too, and a blank may stand at the end though not at
        // the start.
        const std::vector<std::string> accepted = {
            "", "a", "Z", "Brands", "My Section-2_x", "a b", "a-", "x_1", "Trailing ",
        };
        // The length 3 in the last entry keeps the zero byte and the "b" after it; built from the
        // literal alone the string would be "a", which is accepted. Bytes above 127 do not count
        // as letters.
        const std::vector<std::string> refused = {
            "2nd", "_a", "-a", " a", "a.b", "a=b", "a\tb", "a[", "a]", "\xC0", "a\xC0", std::string("a\0b", 3),
        };
        for (const std::string& name : accepted)
        {
            EXPECT_TRUE(Utils::IniFileUtils::IdentificatorOK(name)) << "'" << name << "'";
            // The section's constructor must agree with the rule and take the same names without
            // throwing.
            EXPECT_NO_THROW(Utils::IniFileSection section(name));
        }
        for (const std::string& name : refused)
        {
            EXPECT_FALSE(Utils::IniFileUtils::IdentificatorOK(name)) << "'" << name << "'";
        }

        // With a line the text carries the line and the raw data.
        EXPECT_EQ(TestUtils::ThrownMessage<Utils::IniFileParseError>(
                      [] { Utils::IniFileUtils::VerifyIdentificator("2nd", 3, "[2nd] "); }),
                  L"Bad identificator 2nd at 3; data: [2nd] ");
    }

    TEST(IniFile, LookUps)
    {
        Utils::IniFile file;
        // Duplicate items have to be allowed here, or the second "Name" would stop the load.
        LoadLines(file, {"[Brands]", "Name = first", "Name = second", "Empty =", "[Common]", "Name = common"},
                  WithSections(false, true));
        // Must hold before Section(1) is read, because an index past the end ends the process.
        ASSERT_EQ(file.SectionCount(), 2u);
        EXPECT_EQ(file.Section(1).Name(), "Common");

        const Utils::IniFileSection* brands = file.SectionByName("Brands");
        ASSERT_NE(brands, nullptr);
        // The look-up returns the stored section itself and not a copy.
        EXPECT_EQ(brands, &file.Section(0));
        // Section names match by exact case, and a name that is not found gives a null pointer
        // instead of an exception.
        EXPECT_EQ(file.SectionByName("brands"), nullptr);
        // The file begins with a header, so no default section was made.
        EXPECT_EQ(file.SectionByName("default"), nullptr);

        // The first of two items of one name wins; names match exactly.
        ASSERT_NE(brands->FindItem("Name"), nullptr);
        EXPECT_EQ(brands->FindItem("Name")->m_value, "first");
        EXPECT_EQ(brands->FindItem("name"), nullptr);
        // A null fallback makes a missing item an error, as the check further down shows; it has
        // no effect on an item that exists.
        EXPECT_EQ(brands->GetItemValue("Name", nullptr), "first");
        // An item that exists with an empty value counts as found, so the fallback is not used.
        EXPECT_EQ(brands->GetItemValue("Empty", "fallback"), "");
        EXPECT_EQ(brands->GetItemValue("Missing", "fallback"), "fallback");

        // Of two sections of one name, the first is found.
        Utils::IniFile twice;
        LoadLines(twice, {"[A]", "x = 1", "[A]", "y = 2"}, WithSections(true));
        EXPECT_EQ(twice.SectionByName("A"), &twice.Section(0));

        // Created after the look-ups above, so the two records counted at the end come from the
        // two exceptions below.
        TestSupport::HookSink hooks;
        EXPECT_EQ(TestUtils::ThrownMessage<Utils::IniFileSection::ItemNotFound>(
                      [&] { brands->GetItemValue("Missing", nullptr); }),
                  L"Item not found, name Missing");
        EXPECT_EQ(TestUtils::ThrownMessage<Utils::IniFile::SectionNotFound>(
                      [&] { file.ThrowSectionNotFound("Features"); }),
                  L"Section not found, name Features");
        EXPECT_EQ(hooks.Records().size(), 2u);
    }

    // These mistakes end the process with SIGTERM instead of throwing, and the output must name
    // the broken condition.
    TEST(IniFile, MisuseIsFatal)
    {
        const auto fatal = [](const char* text) { return TestSupport::ContainsInOrder({text}); };
        TestSupport::ExpectDeaths({
            {"reading past the end of a source", [] {
                 const TextLines lines = {"a = 1"};
                 LineSource source(lines, g_sameLine);
                 // The list has one line, so this read is allowed and leaves the source at its
                 // end; the next one is fatal.
                 source.ReadNextLine();
                 source.ReadNextLine();
             }, SIGTERM, fatal("!Eof()")},
            {"adding a null item", [] {
                 Utils::IniFileSection section("Common");
                 section.AddItem(nullptr, true);
             }, SIGTERM, fatal("pItem != 0")},
            {"section index past the end", [] {
                 Utils::IniFile file;
                 // Loading no lines still makes the default section at index 0, so index 1 is the
                 // first one past the end.
                 LoadLines(file, {}, {});
                 (void)file.Section(1);
             }, SIGTERM, fatal("index < m_list.size()")},
            {"item index past the end", [] {
                 // A new section has no items, so even index 0 is out of range.
                 Utils::IniFileSection section("Common");
                 (void)section.Item(0);
             }, SIGTERM, fatal("index < m_list.size()")},
        });
    }
}
