// Nodes of the log tree: names, paths, masks, destruction, and the ways a
// node writes its records (Add and Put with "{}" formats).

#include "LogCapture.h"
#include "Support/DeathTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <csignal>

namespace
{
    using namespace ZevLogV2;
    using LogTest::CapturedRoot;
    using testing::ElementsAre;
    using testing::HasSubstr;
    using testing::StartsWith;

    // Each test gets a root of its own, so masks, name counters and captured records do not leak
    // between tests. Nodes created in a test body are destroyed before the fixture's members,
    // hence before the root they hang on. Most tests call cap.Reset() after the setup, since
    // creating nodes writes records too.
    class ZevLogNode : public testing::Test
    {
    protected:
        Log& R() { return cap.root.RootNode(); }

        CapturedRoot cap;
    };

    TEST_F(ZevLogNode, PathsAreDottedChainsFromR)
    {
        Log app(R(), "App");
        Log leg(app, "Leg");
        EXPECT_EQ(R().FullName(), "R");
        EXPECT_EQ(app.FullName(), "R.App");
        EXPECT_EQ(leg.FullName(), "R.App.Leg");
    }

    TEST_F(ZevLogNode, GeneratedNamesAreAlwaysNumberedWithOneCounterPerParent)
    {
        Log parent(R(), "P");
        // With true as third argument the name always gets a number. The counter belongs to the
        // parent and is shared by all base names, so the third node gets 2, not 0. An empty base
        // name is replaced by "log".
        Log b0(parent, "Bench", true);
        Log b1(parent, "Bench", true);
        Log unnamed(parent, "", true);
        EXPECT_EQ(b0.FullName(), "R.P.Bench-0");
        EXPECT_EQ(b1.FullName(), "R.P.Bench-1");
        EXPECT_EQ(unnamed.FullName(), "R.P.log-2");
    }

    TEST_F(ZevLogNode, TakenUniqueNameIsNumberedAndReportedOnTheParent)
    {
        Log parent(R(), "P");
        // This shows that conflicts draw on the same counter: the clashing App below gets 1. The
        // first App uses up no number.
        Log g(parent, "X", true);   // uses up number 0
        Log first(parent, "App");
        cap.Reset();
        Log second(parent, "App");
        EXPECT_EQ(first.FullName(), "R.P.App");
        EXPECT_EQ(second.FullName(), "R.P.App_err-1");
        ASSERT_FALSE(cap.formatter->records.empty());
        // The conflict is reported before the new node logs its own construction, so it is the
        // first record, and it carries the parent's path.
        const LogRecord& rec = cap.formatter->records.front();
        EXPECT_EQ(rec.m_path, "R.P");
        EXPECT_EQ(rec.m_tagName, "LogError");
        EXPECT_EQ(rec.m_text, L"Unique name 'App' conflict, use 'App_err-1' instead");
    }

    TEST_F(ZevLogNode, ConstructionAndDestructionAreLoggedOnTheNode)
    {
        std::string ctor;
        {
            Log node(R(), "N");
            // The line contains the node's address, so the expected text has to be made while the
            // node exists. The closing brace then triggers the dtor record.
            ctor = fmt::format("R.N|LogInfo|ctor({}), lev '32]' inherited", static_cast<const void*>(&node));
        }
        EXPECT_THAT(cap.Lines(), ElementsAre(ctor, "R.N|LogInfo|dtor"));

        // The entry is set before the node exists and is picked up by its constructor. 0x3F has
        // six bits without a gap, so the level is named after level 6, LogInfo.
        ASSERT_TRUE(cap.root.SetLogLevels("R.C = 0x3F"));
        cap.Reset();
        Log configured(R(), "C");
        EXPECT_THAT(cap.Lines(), ElementsAre(HasSubstr("), lev 'LogInfo]' from config")));
    }

    TEST_F(ZevLogNode, ANodeTakesItsParentsMaskOrTheConfiguredOne)
    {
        Log app(R(), "App");
        Log leg(app, "Leg");
        EXPECT_TRUE(leg.Active(32));

        // 0x5 opens levels 1 and 3 but not 2. Leg has no entry and takes this mask from App, not
        // the 0x7F of R; the gap at level 2 tells the two apart.
        ASSERT_TRUE(cap.root.SetLogLevels("R = 3; R.App = 0x5"));
        EXPECT_TRUE(R().Active(7));
        EXPECT_FALSE(R().Active(8));
        EXPECT_TRUE(leg.Active(1));
        EXPECT_FALSE(leg.Active(2));
        EXPECT_TRUE(leg.Active(3));

        // A node created after the change gets the same mask as one that was already there.
        Log late(app, "Late");
        EXPECT_FALSE(late.Active(2));
        EXPECT_TRUE(late.Active(3));

        // A new function: nodes without an entry take their parent's new mask.
        ASSERT_TRUE(cap.root.SetLogLevels("R = 1"));
        // The new text replaces the old one as a whole: the entry for R.App is gone, so App and
        // Leg fall back to R's mask 0x3, which closes level 3 and opens level 2.
        EXPECT_TRUE(leg.Active(2));
        EXPECT_FALSE(leg.Active(3));
    }

    TEST_F(ZevLogNode, ARefusedLevelTextChangesNoMask)
    {
        Log app(R(), "App");
        ASSERT_TRUE(cap.root.SetLogLevels("R.App = 1"));
        cap.Reset();
        EXPECT_FALSE(cap.root.SetLogLevels("R.App = Info"));
        // Still the 0x3 of the earlier text: the failed parse neither clears nor partly applies
        // anything.
        EXPECT_TRUE(app.Active(2));
        EXPECT_FALSE(app.Active(3));
        ASSERT_EQ(cap.formatter->records.size(), 1u);
        EXPECT_EQ(cap.formatter->records[0].m_path, "R");
        EXPECT_EQ(cap.formatter->records[0].m_tagName, "LogError");
        EXPECT_THAT(cap.Lines()[0], StartsWith("R|LogError|Failed to set log level options 'R.App = Info'; exception:\n"));
    }

    TEST_F(ZevLogNode, SetLevelLogsBeforeTheChangeAndCanRecurse)
    {
        Log app(R(), "App");
        Log leg(app, "Leg");
        cap.Reset();
        // The record is written under the old mask. Afterwards only levels 1 and 2 are open, so a
        // LogInfo record, level 6, would be lost. The recursive call gives Leg the mask as well.
        app.SetLevel(LevelToMask(2), true);
        EXPECT_FALSE(leg.Active(3));
        // App's mask is still 0x3 when this call wants to log, so no record is made. Leg keeps its
        // 0x3 because the call is not recursive.
        app.SetLevel(LevelToMask(7), false);   // not active at LogInfo: not logged
        EXPECT_FALSE(leg.Active(3));
        EXPECT_THAT(cap.Lines(), ElementsAre("R.App|LogInfo|Set level 'Error]' recursive"));
    }

    TEST_F(ZevLogNode, AddFormatsNarrowAndWideArguments)
    {
        Log n(R(), "N");
        cap.Reset();
        const std::string s = "str";
        const std::wstring ws = L"wstr";
        // A format may be narrow or wide, and a wide one also takes narrow arguments. Surplus
        // arguments are ignored. With no arguments the text is not treated as a format, so its
        // braces stay, just as with Put.
        n.Add(*g_info, "a {} {} {} {} {} {}", 1, 2u, -3L, true, s, "lit");
        n.Add(*g_info, L"w {} {} {} {} {}", 1.5, s, "lit", ws, L"wlit");
        n.Add(*g_info, "{:0>3}|{:<4}|{}", 7, "ab", static_cast<unsigned short>(9));
        n.Add(*g_info, "no fields", 1, 2);
        n.Add(*g_info, "{} kept as it is");
        n.Put("{} put unchanged", *g_info);
        EXPECT_THAT(cap.Lines(), ElementsAre("R.N|Info|a 1 2 -3 true str lit", "R.N|Info|w 1.5 str lit wstr wlit",
                                             "R.N|Info|007|ab  |9", "R.N|Info|no fields",
                                             "R.N|Info|{} kept as it is", "R.N|Info|{} put unchanged"));
    }

    TEST_F(ZevLogNode, AFormatThatDoesNotFitIsReportedAtLogErrorInstead)
    {
        Log n(R(), "N");
        cap.Reset();
        // The misfit does not throw. The Info record is replaced by one at LogError that names the
        // format and the number of arguments.
        n.Add(*g_info, "{} and {}", 1);
        n.Add(*g_info, L"{:d}", L"text");
        n.Add(*g_info, "{", 1, 2, 3);
        EXPECT_THAT(cap.Lines(), ElementsAre("R.N|LogError|Unable to format string '{} and {}' for 1 args",
                                             "R.N|LogError|Unable to format string '{:d}' for 1 args",
                                             "R.N|LogError|Unable to format string '{' for 3 args"));

        // Not active at LogError: nothing at all.
        n.SetLevel(LevelToMask(2), false);
        cap.Reset();
        n.Add(*g_error, "{} and {}", 1);
        EXPECT_TRUE(cap.Lines().empty());
    }

    TEST_F(ZevLogNode, InactiveRecordsAreNotMade)
    {
        Log n(R(), "N");
        // Levels 1 to 5 stay open: Warning passes and Info, level 7, does not. LogError is open
        // too, so a format failure in the next call would be seen.
        n.SetLevel(LevelToMask(5), false);
        cap.Reset();
        n.Add(*g_info, "{} and {}", 1);   // would be a format failure if formatted
        n.Add(*g_info, "plain");
        n.Put("plain", *g_info);
        n.Add(*g_warning, "warn {}", 1);
        EXPECT_THAT(cap.Lines(), ElementsAre("R.N|Warning|warn 1"));
    }

    TEST_F(ZevLogNode, RecordCarriesTimeThreadAndTag)
    {
        Log n(R(), "N");
        UserTag user;
        cap.Reset();
        const auto before = boost::posix_time::microsec_clock::local_time();
        n.Add(user, "x");
        ASSERT_EQ(cap.formatter->records.size(), 1u);
        const LogRecord& rec = cap.formatter->records[0];
        EXPECT_EQ(rec.m_level, 16);
        EXPECT_EQ(rec.m_tagName, "User");
        EXPECT_EQ(rec.m_threadId, Platform::GetCurrentThreadID());
        // Equality is allowed because both readings can fall into the same microsecond.
        EXPECT_GE(rec.m_time, before);
    }

    TEST_F(ZevLogNode, DestroyedWithAChildReportsAndTheChildGoesOn)
    {
        // Held by pointer so that the parent can be destroyed while its child still exists; plain
        // locals would go in the reverse order.
        auto parent = std::make_unique<Log>(R(), "P");
        Log child(*parent, "C");
        cap.Reset();
        parent.reset();
        ASSERT_EQ(cap.formatter->records.size(), 1u);
        EXPECT_EQ(cap.formatter->records[0].m_tagName, "Error");
        // The usual dtor line at LogInfo gives way to one at Error, followed by the parent's tree
        // with each child indented by four blanks.
        EXPECT_THAT(cap.Lines()[0], StartsWith("R.P|Error|dtor: 0 copy remains + 1 children\nP                    = 32]\n    C"));

        cap.Reset();
        // The child keeps its full path and its mask after the parent is gone.
        child.Add(*g_info, "still here");
        EXPECT_THAT(cap.Lines(), ElementsAre("R.P.C|Info|still here"));
    }

    TEST_F(ZevLogNode, ListTreeIndentedOrFull)
    {
        Log app(R(), "App");
        Log leg(app, "Leg");
        app.SetLevel(LevelToMask(7), false);
        // The list starts at the node it is called on. Indentation is taken from the name column,
        // so the '=' signs stay aligned; with false, full names replace the indentation.
        EXPECT_EQ(leg.ListTree(true), "Leg                  = 32]");
        EXPECT_EQ(app.ListTree(true), "App                  = Info]\n    Leg              = 32]");
        EXPECT_EQ(app.ListTree(false), "R.App                = Info]\nR.App.Leg            = 32]");
    }

    TEST(ZevLogNodeDeathTest, MisuseIsFatal)
    {
        // Each case has to end its process with SIGTERM and print the given text.
        auto asserts = [](const std::string& name, const std::string& text, std::function<void()> fn) {
            return TestSupport::DeathCase{name, std::move(fn), SIGTERM, HasSubstr(text)};
        };
        // Every case creates its own root inside the lambda, so nothing is set up outside the
        // process that dies. The refused name is also shown as hex bytes, 61 2e 62 for "a.b",
        // which makes unprintable characters visible.
        TestSupport::ExpectDeaths({
            asserts("dot", "Bad log name 'a.b' (61 2e 62)", [] { CapturedRoot c; Log l(c.root.RootNode(), "a.b"); }),
            asserts("control", "Bad log name", [] { CapturedRoot c; Log l(c.root.RootNode(), "a\tb"); }),
            asserts("utf8", "Bad log name", [] { CapturedRoot c; Log l(c.root.RootNode(), "\xc3\xa9"); }),
            asserts("empty", "!origName.empty()", [] { CapturedRoot c; Log l(c.root.RootNode(), ""); }),
            asserts("level 0", "level > 0", [] { CapturedRoot c; c.root.RootNode().Active(0); }),
            asserts("null text", "pMsg != nullptr", [] { CapturedRoot c; c.root.RootNode().Add(*g_info, static_cast<const char*>(nullptr)); }),
            asserts("null put", "pData != 0", [] { CapturedRoot c; c.root.RootNode().Put(nullptr, *g_info); }),
            asserts("dead", "is dead", [] {
                CapturedRoot c;
                // The node lives in a local buffer so that its destructor can run while the
                // storage remains. The Active call then meets a dead node, which its check has to
                // report.
                alignas(Log) unsigned char buf[sizeof(Log)];
                Log* l = new (buf) Log(c.root.RootNode(), "N");
                l->~Log();
                l->Active(1);
            }),
            asserts("detached in debug mode", "ZevLog detached children, node R.P; dtor: 0 copy remains + 1 children", [] {
                CapturedRoot c;
                // In debug mode a parent that goes before its child is fatal, where otherwise it
                // only leaves an Error record.
                c.root.SetDebugMode(true);
                auto p = std::make_unique<Log>(c.root.RootNode(), "P");
                Log child(*p, "C");
                p.reset();
            }),
        });
        // Byte 127 alone is a name.
        CapturedRoot c;
        // Runs in the test's own process because this name has to be accepted, unlike the tab and
        // the bytes above 127 in the cases before.
        Log del(c.root.RootNode(), "\x7f");
        EXPECT_EQ(del.FullName(), "R.\x7f");
    }
}
