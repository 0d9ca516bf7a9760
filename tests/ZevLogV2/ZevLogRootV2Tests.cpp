// The log root: its directions, the writing of records under its recursive
// lock with the re-entrancy queue, failing outputs, trace-once and writers on
// several threads.

#include "LogCapture.h"
#include "Support/DeathTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/weak_ptr.hpp>

#include <csignal>
#include <stdexcept>
#include <thread>

namespace
{
    using namespace ZevLogV2;
    using LogTest::CaptureDevice;
    using LogTest::CaptureFormatter;
    using LogTest::CapturedRoot;
    using LogTest::MakeDirection;
    using testing::ElementsAre;
    using testing::HasSubstr;

    // A device that writes records of its own while it writes one that is
    // not its own, on a node.
    class LoggingDevice : public IOutputDevice
    {
    public:
        // The node is kept by reference, so it must outlive the device's stay in the root's
        // directions.
        LoggingDevice(Log& node, int perWrite) : m_node(node), m_perWrite(perWrite) {}

        void Write(const std::wstring& text) override
        {
            // Captured lines read path|tag|text, so this finds the device's own records by the
            // start of their text. Without the check each inner record would bring forth further
            // ones, and the writing would not come to an end.
            if (text.find(L"|inner ") != std::wstring::npos) return;
            for (int i = 0; i < m_perWrite; ++i) m_node.Add(*g_info, "inner {}", i);
        }

    private:
        Log& m_node;
        int m_perWrite;
    };

    // A non-empty Info() is what puts the quoted part after the type name in a direction's
    // description.
    class DescribedDevice : public CaptureDevice
    {
    public:
        std::wstring Info() const override { return L"/tmp/x.log"; }
    };

    class ThrowingDevice : public IOutputDevice
    {
    public:
        void Write(const std::wstring&) override { throw std::runtime_error("disk full"); }
    };

    // Fails a step earlier than ThrowingDevice: the record never becomes a text, so the device of
    // the same direction gets nothing to write.
    class ThrowingFormatter : public CaptureFormatter
    {
    public:
        std::wstring Format(const LogRecord&) const override { throw std::runtime_error("bad"); }
    };

    TEST(ZevLogDirections, AddRemoveClearAndInfo)
    {
        LogDirections dirs;
        EXPECT_EQ(dirs.Info(), L"");
        const auto f = boost::make_shared<CaptureFormatter>();
        const auto d = boost::make_shared<CaptureDevice>();
        dirs.Add(MakeDirection("a", f, d));
        dirs.Add(MakeDirection("b", f, d));
        dirs.Add(MakeDirection("c", f, d));
        // An unknown id is no error: Remove answers false and the list keeps its three entries.
        EXPECT_FALSE(dirs.Remove("x"));
        EXPECT_EQ(dirs.Size(), 3u);
        EXPECT_TRUE(dirs.Remove("b"));
        // Entries stand in the order they were added, joined by a line break with none after the
        // last, and type names come without their namespace.
        EXPECT_EQ(dirs.Info(), L"id 'a'; formatter CaptureFormatter; device CaptureDevice\n"
                               L"id 'c'; formatter CaptureFormatter; device CaptureDevice");
        EXPECT_NE(dirs.Find("c"), nullptr);
        EXPECT_EQ(dirs.Find("b"), nullptr);
        dirs.Clear();
        EXPECT_TRUE(dirs.Empty());
    }

    TEST(ZevLogDirections, DescriptionAddsTheObjectsOwnInfo)
    {
        const LogDirections::Direction dir =
            MakeDirection("file", boost::make_shared<CaptureFormatter>(), boost::make_shared<DescribedDevice>());
        EXPECT_EQ(dir.Info(), L"id 'file'; formatter CaptureFormatter; device DescribedDevice '/tmp/x.log'");
    }

    TEST(ZevLogDirectionsDeathTest, InvalidAndDuplicateDirectionsAreFatal)
    {
        const auto f = boost::make_shared<CaptureFormatter>();
        const auto d = boost::make_shared<CaptureDevice>();
        // A case passes when its function ends the process by SIGTERM and the output holds the
        // given text, here mostly the failed condition itself.
        auto asserts = [](const std::string& name, const std::string& text, std::function<void()> fn) {
            return TestSupport::DeathCase{name, std::move(fn), SIGTERM, HasSubstr(text)};
        };
        TestSupport::ExpectDeaths({
            asserts("no name", "dir.Valid()", [&] { LogDirections().Add(MakeDirection("", f, d)); }),
            asserts("no formatter", "dir.Valid()", [&] { LogDirections().Add(MakeDirection("x", nullptr, d)); }),
            asserts("no device", "dir.Valid()", [&] { LogDirections().Add(MakeDirection("x", f, nullptr)); }),
            asserts("duplicate", "Dublicate direction: file", [&] {
                LogDirections dirs;
                // The first Add of the id is accepted; only the second one is fatal. The shared
                // formatter and device play no part, since the test above adds several directions
                // with the same pair.
                dirs.Add(MakeDirection("file", f, d));
                dirs.Add(MakeDirection("file", f, d));
            }),
            asserts("empty change", "fn", [] { CapturedRoot c; c.root.ChangeDirections(LogRoot::DirectionsFn()); }),
        });
    }

    TEST(ZevLogRoot, ChangeIsLoggedWithTheListsBeforeAndAfter)
    {
        CapturedRoot cap;
        const auto f2 = boost::make_shared<CaptureFormatter>();
        // The new direction has its own formatter but shares the device, so the records each
        // direction formats can be counted apart.
        cap.root.ChangeDirections([&](LogDirections& dirs) { dirs.Add(MakeDirection("second", f2, cap.device)); });
        ASSERT_EQ(cap.formatter->records.size(), 1u);
        EXPECT_EQ(cap.formatter->records[0].m_path, "R");
        EXPECT_EQ(cap.formatter->records[0].m_tagName, "LogInfo");
        // The text is compared in full, spelling and line breaks included, so a change of wording
        // in the root has to be made here as well.
        EXPECT_EQ(cap.formatter->records[0].m_text,
                  L"Log directins switch\nbefore:\n"
                  L"id 'capture'; formatter CaptureFormatter; device CaptureDevice\nafter:\n"
                  L"id 'capture'; formatter CaptureFormatter; device CaptureDevice\n"
                  L"id 'second'; formatter CaptureFormatter; device CaptureDevice");
        // The direction added by the change gets the record of that change too, so the record is
        // written when the new list is already in force.
        EXPECT_EQ(f2->records.size(), 1u);
    }

    TEST(ZevLogRoot, HeadersGoOnlyToDevicesThatAreNew)
    {
        CapturedRoot cap;
        cap.formatter->header = L"old header";
        const auto f2 = boost::make_shared<CaptureFormatter>();
        f2->header = L"new header";
        const auto d2 = boost::make_shared<CaptureDevice>();
        cap.root.ChangeDirections([&](LogDirections& dirs) {
            // This direction is new and its formatter has a header, but the device was in the list
            // before the change. Writing the header again would put it in the middle of that
            // device's output.
            dirs.Add(MakeDirection("same device", f2, cap.device));
            dirs.Add(MakeDirection("new device", f2, d2));
        });
        // The header has to be the first line, ahead of the record that tells of the change.
        EXPECT_EQ(d2->lines.front(), L"new header");
        for (const std::wstring& line : cap.device->lines) EXPECT_NE(line, L"new header");
    }

    TEST(ZevLogRoot, RemovedObjectsAreDestroyedByTheChange)
    {
        CapturedRoot cap;
        boost::weak_ptr<CaptureDevice> weak = cap.device;
        // Drops the test's own reference, so that the direction in the root is left as the holder.
        // With it still held, the weak pointer could not expire whatever the root does.
        cap.device.reset();
        cap.root.ChangeDirections([](LogDirections& dirs) { dirs.Remove("capture"); });
        // Checked right after the call returns: the root may not keep the old list, or a copy of
        // it, until some later change.
        EXPECT_TRUE(weak.expired());
    }

    TEST(ZevLogRoot, RootRecordsIgnoreMasks)
    {
        CapturedRoot cap;
        // An empty mask shuts every level of the root node; the Reset below clears whatever the
        // change itself wrote.
        cap.root.RootNode().SetLevel(0, true);
        cap.Reset();
        cap.root.RootPutRecord(*g_logTrace, L"always");
        EXPECT_THAT(cap.Lines(), ElementsAre("R|LogTrace|always"));
    }

    TEST(ZevLogRoot, RecordsLoggedWhileWritingFollowMarked)
    {
        CapturedRoot cap;
        Log node(cap.root.RootNode(), "Dev");
        // Two records per write, to show that the queue keeps their order and not just that a
        // single record gets through.
        const auto d2 = boost::make_shared<LoggingDevice>(node, 2);
        cap.root.ChangeDirections([&](LogDirections& dirs) {
            dirs.Add(MakeDirection("logging", boost::make_shared<CaptureFormatter>(), d2));
        });
        // The change of directions is itself a record, and the logging device answers it with
        // inner records too. They have to be cleared before the outer record is tried.
        cap.Reset();
        node.Add(*g_info, "outer");
        // The inner records are added while the outer one is still being written, yet come out
        // whole after it, each with the mark at its end. They reach the capture direction as well,
        // not only the one whose device made them.
        EXPECT_THAT(cap.Lines(), ElementsAre("R.Dev|Info|outer", "R.Dev|Info|inner 0 [ZevLog recursive call]",
                                             "R.Dev|Info|inner 1 [ZevLog recursive call]"));
        cap.root.ChangeDirections([](LogDirections& dirs) { dirs.Remove("logging"); });   // before its node goes
    }

    TEST(ZevLogRoot, ThirtyTwoQueuedRecordsAreWritten)
    {
        CapturedRoot cap;
        Log node(cap.root.RootNode(), "Dev");
        cap.root.ChangeDirections([&](LogDirections& dirs) {
            dirs.Add(MakeDirection("logging", boost::make_shared<CaptureFormatter>(),
                                   boost::make_shared<LoggingDevice>(node, 32)));
        });
        cap.Reset();
        // One outer record and its 32 inner ones make 33 lines.
        node.Add(*g_info, "outer");
        EXPECT_EQ(cap.Lines().size(), 33u);
        // A second round of 33 gives 66 lines. The limit of 32 thus holds for each outer record
        // anew and is not used up over the life of the root.
        node.Add(*g_info, "next");
        EXPECT_EQ(cap.Lines().size(), 66u);
        cap.root.ChangeDirections([](LogDirections& dirs) { dirs.Remove("logging"); });
    }

    TEST(ZevLogRootDeathTest, TheThirtyThirdQueuedRecordIsWrittenThenFatal)
    {
        TestSupport::ExpectDeaths({{"33 queued", [] {
            CapturedRoot cap;
            Log node(cap.root.RootNode(), "Dev");
            // Lines kept in memory would be lost with the process, so this device prints them to
            // stderr. The outer brackets show where a line starts and ends, which is why the
            // expected texts close with two.
            struct Echo : CaptureDevice
            {
                void Write(const std::wstring& text) override { std::fprintf(stderr, "[%ls]\n", text.c_str()); }
            };
            cap.root.ChangeDirections([&](LogDirections& dirs) {
                dirs.Clear();
                // Echo stands ahead of the logging device and prints the queued records as they
                // are written.
                dirs.Add(MakeDirection("echo", boost::make_shared<CaptureFormatter>(), boost::make_shared<Echo>()));
                dirs.Add(MakeDirection("logging", boost::make_shared<CaptureFormatter>(),
                                       boost::make_shared<LoggingDevice>(node, 33)));
            });
            // Counting starts at 0, so inner 31 is the 32nd queued record and inner 32 the 33rd.
            // The latter must still be printed before the assertion text, so that the record which
            // breaks the limit is not lost.
            node.Add(*g_info, "outer");
        }, SIGTERM, TestSupport::ContainsInOrder({"[R.Dev|Info|inner 31 [ZevLog recursive call]]",
                                                  "[R.Dev|Info|inner 32 [ZevLog recursive call]]", "maxCounter > 0"})}});
    }

    TEST(ZevLogRoot, AFailingOutputLosesOnlyItsOwnCopy)
    {
        CapturedRoot cap;
        Log node(cap.root.RootNode(), "N");
        // Both failing directions stand before the good one. If an exception ended the round over
        // the directions, the capture would get nothing.
        cap.root.ChangeDirections([&](LogDirections& dirs) {
            dirs.Clear();
            dirs.Add(MakeDirection("throwing device", boost::make_shared<CaptureFormatter>(),
                                   boost::make_shared<ThrowingDevice>()));
            // Shares the capture's device, so anything written for the failed formatting would
            // show up among the expected lines.
            dirs.Add(MakeDirection("throwing formatter", boost::make_shared<ThrowingFormatter>(), cap.device));
            dirs.Add(MakeDirection("capture", cap.formatter, cap.device));
        });
        cap.Reset();
        node.Add(*g_info, "one");
        // The second record shows that the root still works after a failure: the lock is free
        // again and the directions are still served.
        node.Add(*g_info, "two");
        EXPECT_THAT(cap.Lines(), ElementsAre("R.N|Info|one", "R.N|Info|two"));
    }

    TEST(ZevLogRoot, TraceOnceCountsPerLocation)
    {
        CapturedRoot cap;
        const ESS::CppLocation here("a.cpp", "f()", 10);
        const ESS::CppLocation there("b.cpp", "g()", 20);
        EXPECT_TRUE(cap.root.CheckTraceOnce(here, cap.root.RootNode()));
        // Refused calls are counted as well: one accepted and two refused calls give the 3 in the
        // info below, while the other location has its own count of 1.
        EXPECT_FALSE(cap.root.CheckTraceOnce(here, cap.root.RootNode()));
        EXPECT_FALSE(cap.root.CheckTraceOnce(here, cap.root.RootNode()));
        EXPECT_TRUE(cap.root.CheckTraceOnce(there, cap.root.RootNode()));
        EXPECT_EQ(cap.root.TraceOnceInfo(), L"a.cpp:10 in f() = 3\nb.cpp:20 in g() = 1");

        cap.Reset();
        // A null file name makes the location empty. Such a location is refused from the first
        // call on, and two calls leave a single error record.
        const ESS::CppLocation none(nullptr, "f()", 1);
        EXPECT_FALSE(cap.root.CheckTraceOnce(none, cap.root.RootNode()));
        EXPECT_FALSE(cap.root.CheckTraceOnce(none, cap.root.RootNode()));
        EXPECT_THAT(cap.Lines(), ElementsAre("R|LogError|Empty location for 'trace once', stack:\n"));
    }

    TEST(ZevLogRoot, FullInfoListsDirectionsTraceOnceAndNodes)
    {
        CapturedRoot cap;
        cap.root.CheckTraceOnce(ESS::CppLocation("a.cpp", "f()", 10), cap.root.RootNode());
        // The three sections come in a fixed order. Node paths are padded so that the levels line
        // up, and 32] is what a node with no limit set shows.
        EXPECT_EQ(cap.root.FullInfo(),
                  L"* Directions *\nid 'capture'; formatter CaptureFormatter; device CaptureDevice\n"
                  L"* TraceOnce *\na.cpp:10 in f() = 1\n* Nodes *\nR                    = 32]\n");
    }

    TEST(ZevLogRoot, EightWritersLoseNoRecordAndMixNoLine)
    {
        CapturedRoot cap;
        constexpr int c_threads = 8;
        constexpr int c_records = 2000;
        std::vector<std::thread> threads;
        for (int t = 0; t < c_threads; ++t)
        {
            // The thread number is copied, since the loop variable changes while the threads run;
            // the root is shared by reference.
            threads.emplace_back([&cap, t] {
                // Each thread makes and destroys its own node, so the node tree changes while
                // other threads are writing.
                Log node(cap.root.RootNode(), "W", true);
                for (int i = 0; i < c_records; ++i) node.Add(*g_info, "writer {} record {}", t, i);
            });
        }
        // The captured lines are read only after all writers have ended, so the checks below need
        // no lock.
        for (std::thread& th : threads) th.join();

        std::vector<int> next(c_threads, 0);
        int records = 0;
        for (const std::string& line : cap.Lines())
        {
            int t = -1;
            int i = -1;
            const auto at = line.find("|Info|writer ");
            if (at == std::string::npos) continue;   // the nodes' own records
            ASSERT_EQ(std::sscanf(line.c_str() + at, "|Info|writer %d record %d", &t, &i), 2) << line;
            // sscanf is content with a matching start and ignores what follows. Building the text
            // again and comparing the rest of the line also finds a second record mixed into its
            // end.
            ASSERT_EQ(line.substr(at), fmt::format("|Info|writer {} record {}", t, i));
            // A lost, doubled or swapped record shows here as a wrong number: after record 4 of a
            // thread only its record 5 will do.
            ASSERT_EQ(i, next[t]) << "thread " << t;   // each thread's records in order
            ++next[t];
            ++records;
        }
        // The order check can't see records missing at the end of a thread's run; the total of 8 *
        // 2000 = 16000 does.
        EXPECT_EQ(records, c_threads * c_records);
    }
}
