// Configuration extension sections: the registry on its own (a local
// registry in this process), the items of a described record, and sections
// loaded by a configuration (one process per scenario, OwnProcess.h).

#include "AppUtils/AppConfig.h"
#include "AppUtils/CfgExtSect.h"
#include "AppUtils/CfgExtensions.h"

#include "Support/ConfigScenario.h"
#include "Support/OwnProcess.h"

#include "Support/DeathTest.h"
#include "Support/DeathTestFolder.h"
#include "Utils/DebugLogFile.h"
#include "Utils/LexicalCast.h"
#include "Utils/StringUtils.h"

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <boost/optional.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

namespace
{
    using AppUtils::AppConfig;
    using AppUtils::AppConfigInstanceSet;
    using AppUtils::AppConfigItem;
    using AppUtils::CfgExtensions;
    using AppUtils::CfgExtSect;
    using TestSupport::ChildChecks;
    using TestSupport::ConfigFolder;
    using TestSupport::RunInOwnProcess;

    enum class LinkMode { Off, On };
    // The description gives the enumerators their names as text, which is what lets a value be
    // read from and printed to the configuration.
    BOOST_DESCRIBE_ENUM(LinkMode, Off, On)

    struct BridgeSect
    {
        // The initial values serve as the defaults: a member whose key is absent from the file, or
        // whose value is refused, keeps them.
        int m_orvVdiWebSocketListenPort = 0;
        bool m_orvDebug = false;
        std::string m_orvHost = "localhost";
        LinkMode m_linkMode = LinkMode::Off;
    };
    // The items follow the order of this list, and a member left out of it would get no item. The
    // empty parentheses say that there are no base classes.
    BOOST_DESCRIBE_STRUCT(BridgeSect, (), (m_orvVdiWebSocketListenPort, m_orvDebug, m_orvHost, m_linkMode))

    struct AudioSect
    {
        unsigned m_audioBufferMs = 40;
    };
    BOOST_DESCRIBE_STRUCT(AudioSect, (), (m_audioBufferMs))

    // Members named like a declared option, and like a member of BridgeSect.
    struct ClashWithOption
    {
        bool m_logToCout = false;
    };
    BOOST_DESCRIBE_STRUCT(ClashWithOption, (), (m_logToCout))

    struct ClashWithSection
    {
        // The type differs from the bool in BridgeSect on purpose of the check: a clash is decided
        // by name alone.
        int m_orvDebug = 0;
    };
    BOOST_DESCRIBE_STRUCT(ClashWithSection, (), (m_orvDebug))

    std::vector<std::string> Names(const std::vector<AppConfigItem>& items)
    {
        std::vector<std::string> names;
        for (const AppConfigItem& item : items) names.push_back(item.m_name);
        return names;
    }

    CfgExtensions::ExtFn CountingSection(const std::string& member, int& calls)
    {
        // The name is captured by value because the parameter is gone when the factory runs. The
        // counter is captured by reference, so it must outlive the registry.
        return [member, &calls]()
        {
            ++calls;
            // Getter and setter stay empty here. That is enough because the test reads only the
            // names; calling either would throw.
            return CfgExtensions::SectInfo{"Sect", {AppConfigItem{member, member, "", {}, {}}}};
        };
    }

    TEST(CfgExtensions, GetRunsEachFactoryOnceInRegistrationOrder)
    {
        EXPECT_TRUE(CfgExtensions().Get().empty()) << "no section registered";

        // The names are registered in reverse alphabetical order, so a registry that sorted them
        // would fail the comparison below.
        CfgExtensions registry;
        int first = 0, second = 0, late = 0;
        registry.Register(CountingSection("m_b", first));
        registry.Register(CountingSection("m_a", second));
        // Factories are deferred until the first Get, so registering a section does no work beyond
        // storing the function.
        EXPECT_EQ(first + second, 0) << "registering runs no factory";

        EXPECT_EQ(Names(registry.Get()), (std::vector<std::string>{"m_b", "m_a"}));
        registry.Register(CountingSection("m_late", late));
        // The second Get returns the list built by the first one. The late section is missing from
        // it and the counters below stay at one.
        EXPECT_EQ(Names(registry.Get()), (std::vector<std::string>{"m_b", "m_a"}));
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 1);
        EXPECT_EQ(late, 0) << "a factory registered after the first Get never runs";
    }

    TEST(CfgExtensions, RawLookupsGoToTheReader)
    {
        CfgExtensions registry;
        // The registry does not read values itself; it passes the key to this function and hands
        // back its answer, including "no value".
        registry.Init([](const std::string& key) -> boost::optional<std::string>
        {
            if (key == "Known") return std::string("text");
            return boost::none;
        });
        EXPECT_EQ(registry.GetRawValue("Known"), boost::optional<std::string>("text"));
        EXPECT_EQ(registry.GetRawValue("Other"), boost::optional<std::string>());
    }

    TEST(CfgExtensions, MisuseIsFatal)
    {
        // The reader's answer does not matter here; the cases need only a function that is not
        // empty.
        const CfgExtensions::GetRawValueFn reader = [](const std::string&) { return boost::optional<std::string>(); };
        // Each misuse has to end the process with SIGTERM, and the output must contain the text of
        // the broken condition. For the item without a getter that text comes from the exception
        // thrown by calling an empty boost::function.
        TestSupport::ExpectDeaths({
            {"an empty factory", [] { CfgExtensions().Register(CfgExtensions::ExtFn()); }, SIGTERM,
             TestSupport::ContainsInOrder({"fn"})},
            {"an empty reader", [] { CfgExtensions().Init(CfgExtensions::GetRawValueFn()); }, SIGTERM,
             TestSupport::ContainsInOrder({"fn && !m_rawValueFn"})},
            {"a second reader", [&]
             {
                 CfgExtensions registry;
                 // The first call is valid and stores the reader. The second one then fails on the
                 // !m_rawValueFn half of the condition, while the empty reader above fails on the
                 // fn half.
                 registry.Init(reader);
                 registry.Init(reader);
             }, SIGTERM, TestSupport::ContainsInOrder({"fn && !m_rawValueFn"})},
            {"a raw lookup before the reader", [] { CfgExtensions().GetRawValue("Key"); }, SIGTERM,
             TestSupport::ContainsInOrder({"m_rawValueFn"})},
            {"an item without a getter", [] { AppConfigItem().m_getter(); }, SIGTERM,
             TestSupport::ContainsInOrder({"boost::bad_function_call"})},
        });
    }

    // The items of a record: member order, keys, no description, and text
    // conversions by member type written straight into the record.
    TEST(CfgMetaConv, ItemsReadAndWriteTheRecordMembers)
    {
        // The items refer to this record and hold no copy of its values, so it must outlive them.
        BridgeSect record;
        const std::vector<AppConfigItem> items = AppUtils::CfgMetaConv::MakeInfo(record);
        // This is an assertion that stops the test, because the loop below indexes the four
        // expected rows by the number of items.
        ASSERT_EQ(items.size(), 4u);

        const struct
        {
            // The text printed after setting may differ from the text set: "True" is read as a
            // bool but printed as "1", and a string is printed inside quotes. The key is the
            // member name without "m_" and with its first letter in upper case.
            std::string name, key, defaultText, newText, printed;
        } expected[] =
        {
            {"m_orvVdiWebSocketListenPort", "OrvVdiWebSocketListenPort", "0", "9001", "9001"},
            {"m_orvDebug", "OrvDebug", "0", "True", "1"},
            {"m_orvHost", "OrvHost", "\"localhost\"", "a \"b\" c", "\"a \"b\" c\""},
            {"m_linkMode", "LinkMode", "Off", "On", "On"},
        };
        for (std::size_t i = 0; i < items.size(); ++i)
        {
            SCOPED_TRACE(expected[i].name);
            EXPECT_EQ(items[i].m_name, expected[i].name);
            EXPECT_EQ(items[i].m_fileName, expected[i].key);
            EXPECT_EQ(items[i].m_description, "");
            EXPECT_EQ(items[i].m_getter(), expected[i].defaultText);
            // Quotes inside a string are neither removed nor escaped: a "b" c is stored as it
            // stands, and the getter only puts one more pair around it.
            items[i].m_setter(expected[i].newText);
            EXPECT_EQ(items[i].m_getter(), expected[i].printed);
        }
        // The members are read directly to show that the setters wrote into the record itself and
        // not into storage of their own.
        EXPECT_EQ(record.m_orvVdiWebSocketListenPort, 9001);
        EXPECT_TRUE(record.m_orvDebug);
        EXPECT_EQ(record.m_orvHost, "a \"b\" c");
        EXPECT_EQ(record.m_linkMode, LinkMode::On);

        // The whole text must convert: the leading 90 of "90o1" is not taken as a number. Likewise
        // "yes" is no bool, and "on" fails because enumerator names are case-sensitive.
        EXPECT_THROW(items[0].m_setter("90o1"), BadLexicalCast);
        EXPECT_THROW(items[1].m_setter("yes"), BadLexicalCast);
        EXPECT_THROW(items[3].m_setter("on"), BadLexicalCast);
        EXPECT_EQ(record.m_orvVdiWebSocketListenPort, 9001) << "a failed conversion stores nothing";
    }

    TEST(CfgExtSect, MemberNameIsItsKey)
    {
        // The key is found from the member pointer and the description alone, so no section object
        // and no configuration are needed.
        EXPECT_EQ(CfgExtSect<BridgeSect>::GetMemberName(&BridgeSect::m_orvVdiWebSocketListenPort),
                  "OrvVdiWebSocketListenPort");
        EXPECT_EQ(CfgExtSect<BridgeSect>::GetMemberName(&BridgeSect::m_linkMode), "LinkMode");
    }

    TEST(CfgExtSect, SectionsLoadWithTheConfiguration)
    {
        TestSupport::DeathTestFolder folder;
        // Setting the configuration instance affects the whole process, so the scenario runs in a
        // child and leaves the other tests untouched.
        RunInOwnProcess([&](ChildChecks& checks)
        {
            // Sections register when they are constructed, so they must exist before the
            // configuration is set. Their order here is also the order in which they are printed.
            CfgExtSect<BridgeSect> bridge;
            CfgExtSect<AudioSect> audio;
            // The file leaves out OrvDebug and the audio key, so both loaded and default members
            // can be checked.
            const ConfigFolder dir(folder.Path(), std::string("OrvVdiWebSocketListenPort = 9001\n"
                                                              "OrvHost = \"example\"\nLinkMode = On\n"));
            // Loading happens in this call. The records can be read only after it.
            const AppConfig& cfg = AppConfigInstanceSet(dir.Params());

            checks.ExpectEq(bridge->m_orvVdiWebSocketListenPort, 9001, "loaded member");
            // Get tells a value from the file apart from a default: it returns the value only if
            // the key is present, while the arrow gives the member in either case.
            checks.ExpectEq(bridge.Get(&BridgeSect::m_orvVdiWebSocketListenPort), boost::optional<int>(9001),
                            "Get of a member in the file");
            checks.Expect(bridge.Get(&BridgeSect::m_linkMode) == LinkMode::On, "Get returns the converted value");
            checks.ExpectEq(bridge->m_orvDebug, false, "default member");
            // The member itself reads false just above, yet Get returns no value, because false is
            // only the default.
            checks.ExpectEq(bridge.Get(&BridgeSect::m_orvDebug), boost::optional<bool>(),
                            "Get of a member not in the file");
            checks.ExpectEq(audio->m_audioBufferMs, 40u, "second section's default");

            const std::string text = cfg.ToString();
            const std::string sections = "OrvVdiWebSocketListenPort = 9001\nOrvDebug = 0\nOrvHost = \"example\"\n"
                                         "LinkMode = On\nAudioBufferMs = 40\n";
            // Taking the smaller size keeps the subtraction from wrapping around: if the text were
            // shorter than the expected sections, the start would be 0 and the comparison would
            // fail normally.
            checks.ExpectEq(text.substr(text.size() - std::min(text.size(), sections.size())), sections,
                            "sections printed last, in registration order, without comments");
            // This check relies on the Get calls above, as a lookup is recorded even when the key
            // is not in the file.
            checks.ExpectContains(cfg.RawValuesAccessList(), "OrvDebug", "Get asks the raw key");
        });
    }

    // A value that does not convert in a section is refused alone: the
    // configuration still loads, the member keeps its default, Get answers
    // as if the key were absent, members after it load, and the refusal is
    // written to the early log. A declared option's bad value still stops
    // the whole configuration (AppConfigTests).
    TEST(CfgExtSect, BadSectionValueIsRefusedAlone)
    {
        TestSupport::DeathTestFolder folder;
        RunInOwnProcess([&](ChildChecks& checks)
        {
            std::vector<std::wstring> earlyLog;
            // The redirect has to be in place before the configuration loads, because the refusals
            // are written during loading. The vector is captured by reference and outlives that
            // call.
            Utils::DebugLogFile::SetRedirect([&](const std::wstring& line) { earlyLog.push_back(line); });
            CfgExtSect<BridgeSect> bridge;
            // The two bad values come first, so the good ones after them show that loading goes on
            // past a refusal.
            const ConfigFolder dir(folder.Path(), std::string("OrvVdiWebSocketListenPort = 90x1\nOrvDebug = maybe\n"
                                                              "OrvHost = \"later\"\nLinkMode = On\n"));
            AppConfigInstanceSet(dir.Params());

            checks.ExpectEq(bridge->m_orvVdiWebSocketListenPort, 0, "bad int keeps its default");
            // An empty result and not 0: a caller of Get can't mistake the default kept for a
            // value that the file supplied.
            checks.ExpectEq(bridge.Get(&BridgeSect::m_orvVdiWebSocketListenPort), boost::optional<int>(),
                            "bad int counts as absent");
            checks.ExpectEq(bridge->m_orvDebug, false, "bad bool keeps its default");
            checks.ExpectEq(bridge.Get(&BridgeSect::m_orvDebug), boost::optional<bool>(), "bad bool counts as absent");
            checks.ExpectEq(bridge->m_orvHost, std::string("later"), "member after the bad ones");
            checks.Expect(bridge.Get(&BridgeSect::m_linkMode) == LinkMode::On, "last member");

            std::wstring joined;
            // A newline after each entry keeps a match below from being pieced together out of two
            // neighbouring log lines.
            for (const std::wstring& line : earlyLog) joined += line + L"\n";
            // The log line gives the key, the refused text and the default that stays in force,
            // here 90x1 and 0.
            checks.ExpectContains(Utils::WstringToUtf8(joined), "OrvVdiWebSocketListenPort = '90x1' refused, default '0' kept",
                                  "int refusal logged");
            checks.ExpectContains(Utils::WstringToUtf8(joined), "OrvDebug = 'maybe' refused, default '0' kept",
                                  "bool refusal logged");
        });
    }

    TEST(CfgExtSect, MisuseAndNameClashesAreFatal)
    {
        TestSupport::DeathTestFolder folder;
        // No configuration file is written for these cases, so the clash comes from the registered
        // names alone and not from any value.
        const auto build = [&]
        {
            AppUtils::AppConfigParams params;
            params.m_baseDir = folder.Path();
            AppConfigInstanceSet(params);
        };
        TestSupport::ExpectDeaths({
            {"the record before the configuration", []
             {
                 // Constructing a section only registers it. Its record is missing until a
                 // configuration has been set, so the access on the next line is fatal.
                 CfgExtSect<BridgeSect> bridge;
                 (void)bridge->m_orvDebug;
             }, SIGTERM, TestSupport::ContainsInOrder({"m_sect"})},
            {"Get before the configuration", []
             {
                 CfgExtSect<BridgeSect> bridge;
                 // Get needs the loaded section just as the arrow does and does not answer with an
                 // empty optional in this state.
                 bridge.Get(&BridgeSect::m_orvDebug);
             }, SIGTERM, TestSupport::ContainsInOrder({"m_sect"})},
            {"a member named like an option", [&]
             {
                 // Construction alone does not detect the clash. The names are compared when build
                 // sets the configuration, where the section's items join the declared options.
                 CfgExtSect<ClashWithOption> clash;
                 build();
             }, SIGTERM, TestSupport::ContainsInOrder({"AllNamesAreUnique(m_options)"})},
            {"two sections with one member name", [&]
             {
                 // Either section would load on its own; together they bring m_orvDebug twice, and
                 // the uniqueness check covers sections among themselves as well as against the
                 // options.
                 CfgExtSect<BridgeSect> bridge;
                 CfgExtSect<ClashWithSection> clash;
                 build();
             }, SIGTERM, TestSupport::ContainsInOrder({"AllNamesAreUnique(m_options)"})},
        });
    }
}
