// The writer's room notice (onRoom), owed once CanTake has said no: every
// way the writer stops taking gives it when it ends. Without it the session
// engine, which hands a packet over only while it holds none unsent, keeps
// what it holds for good. Each row stops the writer while the engine waits
// for room, then ends the stop: the engine takes again after that end, not
// before it, and no notice comes inside SessionEnded, which the engine calls
// from inside its action that closed the session. The results of writes
// that come after their session ended, or after the writer was abandoned,
// tell only whether each was written.

#include "VdiCommon/ChannelWriter.h"

#include "MediaBridgeControl/MbcTranspContract.h"
#include "Support/WaitUntil.h"
#include "ZevLogV2/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using VdiCommon::ChannelWriter;
    using VdiCommon::SendDataRes;

    // A channel that keeps each write's result for the test to give, and
    // takes `room` writes at a time.
    class HeldChannel : public VdiCommon::ILowLevelTransport
    {
    public:
        void SendPacket(const Utils::ByteArray&, const VdiCommon::SendResFn& result) override
        {
            m_results.push_back(result);
            ++writes;
        }
        void Start() override {}
        bool CanSend(std::size_t packets) const override { return m_results.size() + packets <= room; }

        // The oldest write's result.
        void Answer(SendDataRes::EnumType res)
        {
            const VdiCommon::SendResFn result = m_results.front();
            m_results.pop_front();
            result(SendDataRes(res));
        }
        std::size_t Unanswered() const { return m_results.size(); }

        std::size_t room = 1;
        std::size_t writes = 0;  // SendPacket calls

    private:
        std::deque<VdiCommon::SendResFn> m_results;
    };

    // A writer over a held channel, on a thread of its own, and an engine
    // that waits for room as the session engine does: at each notice it asks
    // again. What the engine sees goes into a journal ("no" and "yes" for its
    // questions, "room", "failed", "written N" and "lost N" for chunk N).
    class WriterFixture
    {
    public:
        explicit WriterFixture(std::size_t room)
        {
            channel.room = room;
            host.Run([&] {
                m_log = std::make_unique<ZevLogV2::Log>(m_capture.root.RootNode(), "Writer");
                writer = std::make_unique<ChannelWriter>(
                    host.Thread(), *m_log, m_packetTag,
                    ChannelWriter::Events{[this] { journal.push_back("failed"); },
                                          [this] { OnRoom(); },
                                          [this](std::uint64_t n) { journal.push_back("written " + std::to_string(n)); },
                                          [this](std::uint64_t n) { journal.push_back("lost " + std::to_string(n)); }});
                writer->SetChannel(&channel);
                writer->SetConnected(true);
            });
        }
        ~WriterFixture()
        {
            host.Run([&] {
                writer.reset();
                m_log.reset();
            });
        }

        // On the thread, as the engine and the channel call the writer.
        void Take() { writer->Take(Utils::ByteArray(std::string("chunk")), 16); }
        // The engine holds a packet the writer cannot take now.
        void AskNo()
        {
            EXPECT_FALSE(writer->CanTake(1));
            journal.push_back("no");
            m_waitsForRoom = true;
        }
        // The channel gives the oldest write's result, then the room it frees.
        void Answer(SendDataRes::EnumType res)
        {
            channel.Answer(res);
            writer->OnChannelRoom();
        }
        void SessionEnded()
        {
            m_inSessionEnded = true;
            writer->SessionEnded();
            m_inSessionEnded = false;
        }

        // From the test's thread: waits until the writer has handed a write
        // again (a cancelled one, after its pause).
        bool WaitWrites(std::size_t unanswered)
        {
            return TestSupport::WaitUntil([&] {
                std::size_t n = 0;
                host.Run([&] { n = channel.Unanswered(); });
                return n == unanswered;
            });
        }

        std::vector<std::string> Journal()
        {
            std::vector<std::string> copy;
            host.Run([&] { copy = journal; });
            return copy;
        }

        MbcContract::ThreadHost host;
        HeldChannel channel;
        std::unique_ptr<ChannelWriter> writer;
        std::vector<std::string> journal;  // on the thread only

    private:
        LogTest::CapturedRoot m_capture;
        ZevLogV2::Tag m_packetTag{16, "packet"};
        std::unique_ptr<ZevLogV2::Log> m_log;
        bool m_inSessionEnded = false;
        bool m_waitsForRoom = false;

        void OnRoom()
        {
            journal.push_back(m_inSessionEnded ? "room inside SessionEnded" : "room");
            if (m_waitsForRoom)
            {
                m_waitsForRoom = !writer->CanTake(1);
                journal.push_back(m_waitsForRoom ? "no" : "yes");
            }
        }
    };

    bool Holds(const std::vector<std::string>& journal, const std::string& entry)
    {
        return std::find(journal.begin(), journal.end(), entry) != journal.end();
    }

    TEST(ChannelWriterTests, EveryStopGivesTheRoomNoticeOwedWhenItEnds)
    {
        constexpr std::size_t c_maxCancels = ChannelWriter::c_maxCancels;
        using Step = std::function<void(WriterFixture&)>;
        struct Case
        {
            std::string name;
            std::size_t room;  // writes the channel takes at a time, all taken
            Step stop;         // stops the writer while the engine waits for room
            Step end;          // ends the stop
        };
        // Steps on the writer's thread.
        const auto onThread = [](const Step& step) {
            return Step([step](WriterFixture& f) { f.host.Run([&] { step(f); }); });
        };
        const auto answer = [&](SendDataRes::EnumType res) {
            return onThread([res](WriterFixture& f) { f.Answer(res); });
        };
        const Step sessionEnded = onThread([](WriterFixture& f) { f.SessionEnded(); });
        // The host cancels the write each time it is written again (after
        // the pause), once more than it may.
        const Step givenUp = [&](WriterFixture& f) {
            for (std::size_t i = 0; i < c_maxCancels; ++i)
            {
                answer(SendDataRes::RemoteNotReady)(f);
                ASSERT_TRUE(f.WaitWrites(1));
            }
            answer(SendDataRes::RemoteNotReady)(f);
        };
        const std::vector<Case> cases = {
            {"a write refused for good, then the session's end", 1, answer(SendDataRes::Failed), sessionEnded},
            {"a write given up after its cancels, then the session's end", 1, givenUp, sessionEnded},
            {"the channel lost and back, then the session's end", 1,
             onThread([](WriterFixture& f) {
                 EXPECT_TRUE(f.writer->ChannelLost());
                 f.Answer(SendDataRes::Ok);
                 f.writer->SetConnected(true);
             }),
             sessionEnded},
            {"the channel lost, the session's end, then the channel back", 1,
             onThread([](WriterFixture& f) {
                 EXPECT_TRUE(f.writer->ChannelLost());
                 f.Answer(SendDataRes::Ok);
                 f.SessionEnded();
             }),
             onThread([](WriterFixture& f) { f.writer->SetConnected(true); })},
            {"a write refused for room while another is on its way", 2, answer(SendDataRes::TryLater),
             answer(SendDataRes::Ok)},
            // The pause ends by itself; the cancelled write then goes alone.
            {"the pause after a cancelled write", 2, answer(SendDataRes::RemoteNotReady),
             [&](WriterFixture& f) {
                 answer(SendDataRes::Ok)(f);
                 ASSERT_TRUE(f.WaitWrites(1));
                 answer(SendDataRes::Ok)(f);
             }},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            WriterFixture f(c.room);
            // The engine hands the channel all it takes, and waits for room.
            f.host.Run([&] {
                for (std::size_t i = 0; i < c.room; ++i)
                {
                    f.Take();
                }
                f.AskNo();
            });
            c.stop(f);
            EXPECT_FALSE(Holds(f.Journal(), "yes")) << testing::PrintToString(f.Journal());
            c.end(f);
            EXPECT_TRUE(TestSupport::WaitUntil([&] { return Holds(f.Journal(), "yes"); }))
                << testing::PrintToString(f.Journal());
            EXPECT_FALSE(Holds(f.Journal(), "room inside SessionEnded"));
        }
    }

    // A chunk handed before a loss belongs to the session that the loss
    // ended. Its result may come only after that session has ended and the
    // next one writes (a host answers late): it tells only whether the chunk
    // was written. Written again, it would reach the peer behind the new
    // session's packets, where the peer drops it as another session's, and
    // its send would count as delivered; a late failure must not take the
    // new session's waiting chunks with it.
    TEST(ChannelWriterTests, ALateResultOfAnEndedSessionsWriteTouchesNothingAfterIt)
    {
        struct Case
        {
            SendDataRes::EnumType late;  // the old write's result
            std::string fate;           // what it tells of chunk 0
        };
        const std::vector<Case> cases = {
            {SendDataRes::RemoteNotReady, "lost 0"},
            {SendDataRes::TryLater, "lost 0"},
            {SendDataRes::Failed, "lost 0"},
            {SendDataRes::Ok, "written 0"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(SendDataRes(c.late).ToString());
            WriterFixture f(2);
            f.host.Run([&] {
                f.Take();  // chunk 0, on its way when the channel goes
                EXPECT_TRUE(f.writer->ChannelLost());
                f.SessionEnded();
                f.writer->SetConnected(true);
                f.Take();  // chunk 1, the next session's, on its way
                f.Take();  // chunk 2 waits for room
                f.Answer(c.late);
            });
            // Chunk 2 took the room chunk 0 left; nothing went again.
            if (!f.WaitWrites(2))
            {
                ADD_FAILURE() << "chunk 2 not written: " << testing::PrintToString(f.Journal());
                continue;
            }
            f.host.Run([&] {
                f.Answer(SendDataRes::Ok);
                f.Answer(SendDataRes::Ok);
                EXPECT_EQ(0u, f.writer->Unwritten());
                EXPECT_EQ(3u, f.channel.writes);
            });
            const std::vector<std::string> journal = f.Journal();
            EXPECT_TRUE(Holds(journal, c.fate)) << testing::PrintToString(journal);
            EXPECT_TRUE(Holds(journal, "written 1") && Holds(journal, "written 2") && !Holds(journal, "failed"))
                << testing::PrintToString(journal);
        }
    }

    // An owner about to let the channel go abandons the writer, and the
    // channel then answers what it held (ILowLevelTransport rule 8), inside
    // that call: a result decided before, a cancel or a refusal for room
    // among them. Each tells only whether its chunk was written; none is
    // written again, and nothing is left untold.
    TEST(ChannelWriterTests, AnAbandonedWritersResultsTellOnlyWhetherWritten)
    {
        struct Case
        {
            SendDataRes::EnumType result;
            std::vector<std::string> journal;  // after the waiting chunk's loss
        };
        const std::vector<Case> cases = {
            {SendDataRes::RemoteNotReady, {"lost 0"}},
            {SendDataRes::TryLater, {"lost 0"}},
            {SendDataRes::Ok, {"written 0"}},
            {SendDataRes::Failed, {"lost 0", "failed"}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(SendDataRes(c.result).ToString());
            WriterFixture f(1);
            f.host.Run([&] {
                f.Take();  // chunk 0, on its way
                f.Take();  // chunk 1 waits for room
                f.writer->Abandon();
                f.Answer(c.result);
                EXPECT_EQ(0u, f.writer->Unwritten());
                EXPECT_EQ(1u, f.channel.writes);
            });
            std::vector<std::string> journal = {"lost 1"};
            journal.insert(journal.end(), c.journal.begin(), c.journal.end());
            EXPECT_EQ(f.Journal(), journal);
        }
    }
}
