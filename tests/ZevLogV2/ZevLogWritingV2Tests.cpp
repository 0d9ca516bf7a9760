// The other ways of writing records: streams, trace points, scope tracers
// and lazy child nodes; and narrow texts, read with the locale's codec.

#include "LogCapture.h"
#include "Support/DeathTest.h"
#include "ZevLogV2/ZevLazyLogV2.h"
#include "ZevLogV2/ZevLogTracerV2.h"

#include <QTextCodec>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using namespace ZevLogV2;
    using LogTest::CapturedRoot;
    using testing::ElementsAre;
    using testing::HasSubstr;
    using testing::IsEmpty;

    class ZevLogWriting : public testing::Test
    {
    protected:
        // The node is declared after the root, so it is built later and destroyed earlier. Reset
        // drops what was written while it was made, so each test starts with no lines.
        ZevLogWriting() : node(cap.root.RootNode(), "N") { cap.Reset(); }

        CapturedRoot cap;
        Log node;
    };

    TEST_F(ZevLogWriting, StreamWritesOnceWhenItsLastCopyGoes)
    {
        {
            // The inner block ends the life of the stream and its three copies before the lines
            // are checked.
            Stream s = node.Output(*g_info);
            s << "a " << std::string("b ") << QString::fromUtf8("c ") << boost::wformat(L"%1%") % 42;
            Stream c1 = s;
            Stream c2 = c1;
            Stream c3 = c2;
            // All pieces are gathered first: as long as a copy lives, nothing is written.
            EXPECT_THAT(cap.Lines(), IsEmpty());
        }
        // The unnamed stream goes at the end of the statement and writes its record even though no
        // text was put into it.
        node.Output(*g_warning);
        EXPECT_THAT(cap.Lines(), ElementsAre("R.N|Info|a b c 42", "R.N|Warning|"));
    }

    TEST_F(ZevLogWriting, StreamLevelIsTheOneAtOutput)
    {
        {
            Stream active = node.Output(*g_info);
            // Level 2 is Error, so Info at level 7 is now shut. The stream taken before keeps its
            // right to write, and the one taken after is empty and drops its text.
            node.SetLevel(LevelToMask(2), false);
            active << "written";
            Stream inactive = node.Output(*g_info);
            EXPECT_TRUE(inactive.Empty());
            inactive << "dropped";
        }
        // The level record comes first because the active stream writes only when it goes, at the
        // end of the block.
        EXPECT_THAT(cap.Lines(), ElementsAre("R.N|LogInfo|Set level 'Error]'", "R.N|Info|written"));
    }

    TEST_F(ZevLogWriting, LocationToStrDropsUpSteps)
    {
        // Steps up are dropped with either slash and wherever they stand, also within the
        // function's text: g(../x) becomes g(x). Other slashes stay as they are.
        const std::vector<std::pair<ESS::CppLocation, std::string>> cases = {
            {ESS::CppLocation("../../src/a.cpp", "f()", 3), "@\"src/a.cpp:3 in f()\""},
            {ESS::CppLocation("..\\..\\src\\a.cpp", "g(../x)", 4), "@\"src\\a.cpp:4 in g(x)\""},
            {ESS::CppLocation("src/a.cpp", "f()", 5), "@\"src/a.cpp:5 in f()\""},
        };
        for (const auto& [location, text] : cases) EXPECT_EQ(Tracer::LocationToStr(location), text);
    }

    TEST_F(ZevLogWriting, TraceOnceAcrossNodesAndLevels)
    {
        Log other(cap.root.RootNode(), "O");
        // Lets levels up to 6 through, so on this node Info (7) is inactive and Warning (5)
        // active.
        node.SetLevel(LevelToMask(6), false);
        cap.Reset();
        const ESS::CppLocation streamAt("s.cpp", "f()", 1);
        const ESS::CppLocation messageAt("m.cpp", "f()", 2);

        // Stream form: the inactive call uses up the location.
        Tracer::Trace(streamAt, true, node, *g_info) << "inactive";
        // Writes nothing although Warning is active, since the call before has used up the
        // location.
        Tracer::Trace(streamAt, true, node, *g_warning) << "active";
        // Message form: the inactive call leaves it for later.
        Tracer::Trace(messageAt, true, node, *g_info, "inactive");
        Tracer::Trace(messageAt, true, node, *g_warning, "active");
        // Dropped too: the count belongs to the root, so a location used on one node is used for
        // the others. The next call passes false and is written without regard to the count.
        Tracer::Trace(messageAt, true, other, *g_warning, "other node");
        Tracer::Trace(messageAt, false, other, *g_warning, "not once");
        EXPECT_THAT(cap.Lines(), ElementsAre("R.N|Warning|@\"m.cpp:2 in f()\" active",
                                             "R.O|Warning|@\"m.cpp:2 in f()\" not once"));
    }

    TEST_F(ZevLogWriting, ScopeTracerWritesOnEntryAndExitAlsoByException)
    {
        const ESS::CppLocation at("s.cpp", "f()", 7);
        try
        {
            // The exit record comes from the destructor while the exception unwinds the block, so
            // it is there before the handler runs.
            ScopeTracer scope(at, node);
            throw std::runtime_error("leave");
        }
        catch (const std::runtime_error&)
        {
        }
        EXPECT_THAT(cap.Lines(), ElementsAre("R.N|LogTrace|scope> @\"s.cpp:7 in f()\"",
                                             "R.N|LogTrace|scope< @\"s.cpp:7 in f()\""));
    }

    TEST_F(ZevLogWriting, LazyChildIsMadeOnlyWhenARecordWouldBeWritten)
    {
        node.SetLevel(LevelToMask(7), false);
        cap.Reset();
        // Tagless calls start at level 16, above the parent's limit of 7. The first one is
        // therefore dropped and makes no child.
        ZevLazyLog lazy(node, "Lazy", false, 16);
        lazy("tagless {}", 1);
        EXPECT_EQ(node.ListTree(false), "R.N                  = Info]");

        lazy(*g_warning, "warn {}", 2);
        // A tag passed through std::cref also serves the tagless calls that follow: the next one
        // comes out as Info, where the first was dropped.
        lazy(std::cref(*g_info), "info");
        lazy("tagless now {}", 3);
        EXPECT_EQ(node.ListTree(false), "R.N                  = Info]\nR.N.Lazy             = Info]");
        const auto lines = cap.Lines();
        ASSERT_EQ(lines.size(), 4u);
        // The child's own creation record comes before the warning that caused it; only its start
        // is compared.
        EXPECT_THAT(lines[0], HasSubstr("R.N.Lazy|LogInfo|ctor("));
        EXPECT_EQ(lines[1], "R.N.Lazy|Warning|warn 2");
        EXPECT_EQ(lines[2], "R.N.Lazy|Info|info");
        EXPECT_EQ(lines[3], "R.N.Lazy|Info|tagless now 3");
    }

    TEST_F(ZevLogWriting, LazyChildMadeAtOnceWhenTheParentIsActive)
    {
        // Level 7 is open on the parent, so the child is in the tree before any call is made. With
        // true as the third argument its name gets a number.
        ZevLazyLog lazy(node, "Lazy", true, 7);
        EXPECT_EQ(node.ListTree(false), "R.N                  = 32]\nR.N.Lazy-0           = 32]");
    }

    // The locale's codec for the life of the object.
    class LocaleCodec
    {
    public:
        explicit LocaleCodec(QTextCodec* codec) { QTextCodec::setCodecForLocale(codec); }
        // The codec is a setting of the whole process. Null brings back Qt's default, not a codec
        // set earlier, so these objects must not be nested.
        ~LocaleCodec() { QTextCodec::setCodecForLocale(nullptr); }
        // A copy would reset the codec when it goes, while the first object still counts on it.
        LocaleCodec(const LocaleCodec&) = delete;
        LocaleCodec& operator=(const LocaleCodec&) = delete;
    };

    // Every narrow road into a record reads the text as the locale's codec
    // reads it, plain ASCII too: UTF-16 reads two ASCII bytes as one
    // character.
    TEST_F(ZevLogWriting, NarrowTextsReadAsTheLocaleCodecReadsThem)
    {
        // The two bytes are one character in UTF-8 and in both UTF-16 orders, but two in
        // ISO-8859-5. Both texts have an even length, so UTF-16 reads them without a byte left
        // over.
        const std::vector<std::string> texts = {"plain text", "\xC3\xA9"};
        for (const char* name : {"UTF-8", "ISO-8859-5", "UTF-16LE", "UTF-16BE"})
        {
            SCOPED_TRACE(name);
            QTextCodec* codec = QTextCodec::codecForName(name);
            ASSERT_NE(codec, nullptr);
            const LocaleCodec locale(codec);
            for (const std::string& text : texts)
            {
                SCOPED_TRACE(text);
                // Taken straight from the codec, so the expected text does not rest on the
                // conversion being tested.
                const std::wstring expected = codec->toUnicode(text.data(), int(text.size())).toStdWString();
                EXPECT_EQ(StringToWString(text), expected);
                cap.Reset();
                // The four roads are the format text itself, a format argument, Put and a stream,
                // which makes the four records counted below.
                node.Add(*g_info, text.c_str());
                node.Add(*g_info, "{}", text);
                node.Put(text.c_str(), *g_info);
                node.Output(*g_info) << text;
                ASSERT_EQ(cap.formatter->records.size(), 4u);
                for (const LogRecord& record : cap.formatter->records) EXPECT_EQ(record.m_text, expected);
            }
        }
    }

    TEST(ZevLogWritingDeathTest, MisuseIsFatal)
    {
        auto asserts = [](const std::string& name, const std::string& text, std::function<void()> fn) {
            return TestSupport::DeathCase{name, std::move(fn), SIGTERM, HasSubstr(text)};
        };
        // The null check holds even for a stream that has nowhere to write, so a wrong call shows
        // up whether or not the level is open.
        TestSupport::ExpectDeaths({
            asserts("null to an empty stream", "p != 0", [] { Stream() << static_cast<const char*>(nullptr); }),
            asserts("empty put function", "fn", [] { Stream s{Stream::PutFn()}; }),
            asserts("null trace message", "pMsg != 0", [] {
                CapturedRoot c;
                Tracer::Trace(ESS::CppLocation("a", "b", 1), false, c.root.RootNode(), *g_info, nullptr);
            }),
            asserts("stream outlives its node", "~SafeRefServer", [] {
                CapturedRoot c;
                auto n = std::make_unique<Log>(c.root.RootNode(), "N");
                Stream s = n->Output(*g_info);
                // The stream still refers to the node, and the node's end finds that out and is
                // fatal. Streams therefore have to go before their node.
                n.reset();
            }),
        });
    }
}
