#include "SessTranspLayer/StlConnection.h"

#include "SessTranspLayer/StlLoopback.h"
#include "Support/WaitUntil.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
    using SessTranspLayer::StlCmd;
    using SessTranspLayer::StlPacket;
    using SessTranspLayer::StlPacketSerializer;
    using StlTest::Param;
    using StlTest::StlLoopbackEnd;
    using StlTest::StlPair;

    // A session's Connected notice is posted to the connection's thread. The
    // session may close before the notice runs: on a transport error queued
    // before the packet that brought it up, or on a bad packet behind that
    // one in the same delivery. The owner then hears of the close only, never
    // Connected for a session that no longer exists.
    TEST(StlConnectedNoticeTests, SessionClosedBeforeItsConnectedNoticeRunsIsNeverReportedConnected)
    {
        struct Case
        {
            std::string name;
            bool clientCloses;  // else the server
            // Delivers the packet that brings the session up to `end`, then closes.
            std::function<void(StlLoopbackEnd& end, const Utils::ByteArray& up)> close;
            std::string disc;
        };
        const auto thenTransportError = [](StlLoopbackEnd& end, const Utils::ByteArray& up) {
            end.Inject(up);
            end.ReportError(L"gone");
        };
        const std::vector<Case> cases = {
            {"the client: the server's answer, then a transport error", true, thenTransportError, "disc dcTranspErr"},
            {"the server: the client's connect, then a transport error", false, thenTransportError, "disc dcTranspErr"},
            {"the server: the client's connect and a packet of another source in one delivery", false,
             [](StlLoopbackEnd& end, const Utils::ByteArray& up) {
                 const StlPacket connect = *StlPacketSerializer().ProcessData(up).packet;
                 Utils::ByteArray both(up.Data(), up.Size());
                 both.Append(StlPacketSerializer::Serialize(StlPacket(connect.m_srcId + 1, connect.m_sessionId, 1,
                                                                      StlCmd::cmdData, Utils::ByteArray())),
                             true);
                 end.Inject(both);
             },
             "disc dcWrongHeader"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            StlPair pair(Param(true), Param(false), false);
            StlLoopbackEnd& closing = *(c.clientCloses ? pair.clientEnd : pair.serverEnd);
            StlLoopbackEnd& peer = *(c.clientCloses ? pair.serverEnd : pair.clientEnd);
            StlTest::StlRecorder& owner = c.clientCloses ? pair.clientOwner : pair.serverOwner;
            // What the peer sends is kept back: the client's connect, or the
            // server's answer to it.
            std::vector<Utils::ByteArray> held;
            pair.Run([&] {
                peer.toPeer = [&held](Utils::ByteArray& chunk) {
                    held.push_back(chunk);
                    return false;
                };
                pair.clientEnd->ReportConnected();
            });
            ASSERT_TRUE(TestSupport::WaitUntil([&] {
                bool kept = false;
                pair.Run([&] { kept = !held.empty(); });
                return kept;
            }));
            pair.Run([&] { c.close(closing, held.front()); });
            // The close was reported; the notice was posted before it, so it
            // has run once the thread took one more message.
            ASSERT_TRUE(owner.journal.WaitForSize(1));
            pair.Run([] {});
            EXPECT_EQ(owner.journal.Entries(), std::vector<std::string>{c.disc});
            pair.Run([&] { EXPECT_FALSE((c.clientCloses ? pair.client : pair.server)->IsConnected()); });
        }
    }
}
