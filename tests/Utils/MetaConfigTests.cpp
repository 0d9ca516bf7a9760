// The key-value configuration text: parsing into pairs (comments,
// continuations, duplicates, syntax errors with their texts), typed fields
// loaded, saved and listed, conversions, and the fatal misuse of the
// declaration order.

#include "Utils/MetaConfig.h"

#include "Support/DeathTest.h"
#include "Support/HookSink.h"
#include "ThrownMessage.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <utility>
#include <vector>

namespace
{
    using Loader = Utils::MetaConfigLoader;
    using PairList = std::vector<std::pair<std::string, std::string>>;

    // Feeds configuration text through two stages: a Loader turns lines into name and value pairs,
    // and a MetaConfig assigns those pairs to the variables registered with it. Lines and PairsOf
    // convert between standard and Qt types so that cases can be written as plain tables. Settings
    // plays the owner: it registers its own members with Add, calls Complete, and only then loads,
    // saves or lists. The exceptions are checked by their exact message, and breaking the order of
    // calls is checked as a process death.
    Utils::StringList Lines(const std::vector<std::string>& lines)
    {
        Utils::StringList list;
        for (const std::string& line : lines) list.append(QString::fromStdString(line));
        return list;
    }

    PairList PairsOf(const Loader& loader)
    {
        PairList pairs;
        for (const Loader::Pair& pair : loader.Pairs())
        {
            pairs.emplace_back(pair.name.toStdString(), pair.value.toStdString());
        }
        return pairs;
    }

    TEST(MetaConfigLoader, LinesBecomePairs)
    {
        // A trailing backslash is removed and the next line's trimmed text is appended directly,
        // so "t\" and "rue" give "true". A comment line in between does not end the continuation,
        // but a line containing "=" starts a new pair. The first "=" separates name from value,
        // and "//" cuts the rest even inside a value: "a//b" becomes "a".
        const struct { std::string name; std::vector<std::string> lines; PairList pairs; } cases[] = {
            {"no lines", {}, {}},
            {"continued value joins without separator", {"optBool = t\\", "rue", "optInt = 1"},
             {{"optBool", "true"}, {"optInt", "1"}}},
            {"comment line inside a continuation", {"optQString = begin \\", " //comment", "text \\", "end"},
             {{"optQString", "begintextend"}}},
            {"a line with = closes the pending pair", {"optBool = 1 \\", "optQString = text"},
             {{"optBool", "1"}, {"optQString", "text"}}},
            {"continuation on the last line", {"a = x \\"}, {{"a", "x"}}},
            {"comment after the value", {"TestName = TestLapd  // comment..."}, {{"TestName", "TestLapd"}}},
            {"comment inside the value", {"url = a//b"}, {{"url", "a"}}},
            {"quotes are kept", {"s = \" a \"  "}, {{"s", "\" a \""}}},
            {"empty value", {"LogFileNAME ="}, {{"LogFileNAME", ""}}},
            {"value holding =", {"k = a=b"}, {{"k", "a=b"}}},
            {"only the final backslash continues", {"p = a\\b \\", "c"}, {{"p", "a\\bc"}}},
            {"blank and comment lines", {"", "   ", "// all", "x=1"}, {{"x", "1"}}},
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ(PairsOf(Loader(Lines(c.lines), true)), c.pairs) << c.name;
        }
    }

    TEST(MetaConfigLoader, MalformedLinesAreRefusedWithTheirText)
    {
        // The message carries the line as it was written, blanks included. Its number starts at 1
        // and counts empty lines too.
        const auto syntax = [](std::vector<std::string> lines, bool ignoreCase) {
            return TestUtils::ThrownMessage<Loader::SyntaxError>([&] { Loader(Lines(lines), ignoreCase); });
        };
        const auto duplicate = [](std::vector<std::string> lines, bool ignoreCase) {
            return TestUtils::ThrownMessage<Loader::DuplicateName>([&] { Loader(Lines(lines), ignoreCase); });
        };

        EXPECT_EQ(syntax({"optQString = begin ", "\\"}, true), L"Line 2: \\");
        EXPECT_EQ(syntax({"optQString = some \\", "text ", "optBool"}, true), L"Line 3: optBool");
        EXPECT_EQ(syntax({"", "  just text  "}, true), L"Line 2:   just text  ");
        EXPECT_EQ(duplicate({"optQString = a", "optQString = b"}, false), L"Line 2: optQString = b");
        EXPECT_EQ(duplicate({"Name = a", " NAME=b"}, true), L"Line 2:  NAME=b");
        // With case respected, Name and NAME are two different names.
        EXPECT_NO_THROW(Loader(Lines({"Name = a", "NAME = b"}), false));

        // A later Load sees the pairs already held.
        Loader loader(Lines({"a = 1"}), true);
        EXPECT_EQ(TestUtils::ThrownMessage<Loader::DuplicateName>([&] { loader.Load(Lines({"A = 2"}), true); }),
                  L"Line 1: A = 2");
        // The refused load leaves the earlier pair in place.
        EXPECT_EQ(loader.NameAt(0), "a");
    }

    // The owner of the fields, as a configuration's creator declares them.
    struct Settings
    {
        // The starting values differ from what the tests load, so an untouched field can be told
        // from an assigned one.
        QString optQString = "initial";
        int optInt = 7;
        bool optBool = false;
        QString logFileName = "log";
        Utils::MetaConfig config{true};

        Settings()
        {
            // Add ties the config to the member itself, and later loads write straight into it.
            // The order of these calls is also the order of saved and listed lines.
            config.Add(optQString, "optQString", "a text");
            config.Add(optInt, "optInt", "");
            config.Add(optBool, "optBool", "a switch");
            config.Add(logFileName, "LogFileName", "");
            // No field can be added after this call, and loading, saving and listing are fatal
            // before it.
            config.Complete();
        }

        void Load(const std::vector<std::string>& lines) { config.LoadFrom(Loader(Lines(lines), true)); }
    };

    TEST(MetaConfig, PairsAssignTheirFieldsIgnoringCase)
    {
        Settings s;
        // Four lines make three pairs. An empty value is assigned like any other and clears "log",
        // while optQString is not mentioned and keeps its initial text.
        s.Load({"optBool = t\\", "rue", "OPTINT = -12", "LogFileNAME ="});
        EXPECT_TRUE(s.optBool);
        EXPECT_EQ(s.optInt, -12);
        EXPECT_EQ(s.logFileName, "");
        EXPECT_EQ(s.optQString, "initial");
    }

    TEST(MetaConfig, BadValuesAndUnknownNamesRaiseAfterEarlierPairs)
    {
        TestSupport::HookSink hooks;
        Settings s;
        EXPECT_EQ(TestUtils::ThrownMessage<Utils::MetaConfig::BadConversion>(
                      [&] { s.Load({"optQString = set", "optInt = text", "optBool = 1"}); }),
                  L"String: text");
        // Pairs are applied in order and not rolled back. The first one has taken effect, the
        // failing one has turned optInt from 7 into 0, and the third is never reached.
        EXPECT_EQ(s.optQString, "set");
        EXPECT_EQ(s.optInt, 0);
        EXPECT_FALSE(s.optBool);

        EXPECT_EQ(TestUtils::ThrownMessage<Utils::MetaConfig::UnknownFieldName>(
                      [&] { s.Load({"_unknownOpt_ = text2"}); }),
                  L"_unknownOpt_");
        // Both exceptions raised above are expected to leave a record in the sink.
        EXPECT_EQ(hooks.Records().size(), 2u);
    }

    TEST(MetaConfig, BooleanAndIntegerTexts)
    {
        const struct { const char* text; bool value; } booleans[] = {
            {"t", true}, {"True", true}, {"1", true}, {"TRUE", true},
            {"f", false}, {"false", false}, {"0", false}, {"F", false},
        };
        for (const auto& c : booleans)
        {
            // Starting from the opposite value proves that the conversion wrote the result.
            bool value = !c.value;
            Utils::FieldConv<bool>::fromString(c.text, value);
            EXPECT_EQ(value, c.value) << c.text;
        }

        bool kept = true;
        // The message shows the text in upper case, as the comparison ignores case. Unlike a
        // failed integer, a failed boolean leaves its target unchanged.
        EXPECT_EQ(TestUtils::ThrownMessage<Utils::MetaConfig::BadConversion>(
                      [&] { Utils::FieldConv<bool>::fromString("yes", kept); }),
                  L"String: YES");
        EXPECT_TRUE(kept);

        // Only whole decimal numbers that fit an int are accepted; blanks around them and a sign
        // are fine. A refused text still overwrites the target, so the 3 set below becomes 0.
        const struct { const char* text; int value; bool ok; } integers[] = {
            {"42", 42, true}, {" -5 ", -5, true}, {"+8", 8, true},
            {"0x10", 0, false}, {"1.5", 0, false}, {"99999999999", 0, false}, {"", 0, false},
        };
        for (const auto& c : integers)
        {
            int value = 3;
            bool raised = false;
            try
            {
                Utils::FieldConv<int>::fromString(c.text, value);
            }
            catch (const Utils::MetaConfig::BadConversion&)
            {
                raised = true;
            }
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(raised, !c.ok) << c.text;
        }
    }

    TEST(MetaConfig, SavedAndListedLinesLoadBack)
    {
        Settings s;
        s.optQString = "hello world";
        s.optInt = -3;
        s.optBool = true;
        s.logFileName = "";

        Utils::StringList saved;
        // An entry already in the list shows that SaveTo appends and does not clear.
        saved.append("kept");
        s.config.SaveTo(saved);
        // A description follows the value after " // " and is left out when empty.
        EXPECT_EQ(saved, QStringList({"kept", "optQString = hello world // a text", "optInt = -3",
                                      "optBool = true // a switch", "LogFileName = "}));
        EXPECT_EQ(s.config.ListAllFields(),
                  "optQString (string) -- a text\noptInt (integer)\noptBool (boolean) -- a switch\n"
                  "LogFileName (string)\n");

        // "kept" has no "=" and would make the loader raise a syntax error.
        saved.removeFirst();
        // A fresh Settings starts with other values in all four fields, so equality below can only
        // come from the loaded lines.
        Settings reloaded;
        reloaded.config.LoadFrom(Loader(saved, true));
        EXPECT_EQ(reloaded.optQString, s.optQString);
        EXPECT_EQ(reloaded.optInt, s.optInt);
        EXPECT_EQ(reloaded.optBool, s.optBool);
        EXPECT_EQ(reloaded.logFileName, s.logFileName);

        // A config without fields can still be completed and lists as empty text.
        Utils::MetaConfig empty(false);
        empty.Complete();
        EXPECT_EQ(empty.ListAllFields(), "");
    }

    TEST(MetaConfig, MisuseOfTheDeclarationOrderIsFatal)
    {
        // The failed condition must appear in the output before the source path.
        const auto fatal = [](const char* text) { return TestSupport::ContainsInOrder({text, "src/Utils/MetaConfig"}); };
        TestSupport::ExpectDeaths({
            {"add after complete", [] {
                 int v = 0;
                 Utils::MetaConfig config(true);
                 config.Complete();
                 config.Add(v, "v", "");
             }, SIGTERM, fatal("!m_completed")},
            {"complete twice", [] {
                 Utils::MetaConfig config(true);
                 config.Complete();
                 config.Complete();
             }, SIGTERM, fatal("!m_completed")},
            {"name declared twice", [] {
                 int a = 0, b = 0;
                 Utils::MetaConfig config(true);
                 config.Add(a, "Name", "");
                 // The config ignores case, so NAME collides with Name.
                 config.Add(b, "NAME", "");
             }, SIGTERM, fatal("FindByName(name, m_namesIgnoreCase) == 0")},
            {"empty name", [] {
                 bool v = false;
                 Utils::MetaConfig config(true);
                 config.Add(v, "", "");
             }, SIGTERM, fatal("name.size() > 0")},
            {"load before complete", [] {
                 Utils::MetaConfig config(true);
                 // The loader holds no pairs, so the order of calls alone is enough to fail.
                 config.LoadFrom(Loader(Utils::StringList(), true));
             }, SIGTERM, fatal("m_completed")},
            {"save before complete", [] {
                 Utils::MetaConfig config(true);
                 Utils::StringList lines;
                 config.SaveTo(lines);
             }, SIGTERM, fatal("m_completed")},
            {"list before complete", [] {
                 Utils::MetaConfig config(true);
                 (void)config.ListAllFields();
             }, SIGTERM, fatal("m_completed")},
        });
    }
}
