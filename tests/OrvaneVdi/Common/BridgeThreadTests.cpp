// The manager and its WebSocket leg live on the manager's message thread:
// each of their entries, called on another thread, is fatal ("Current()")
// before it touches anything.

#include "LegDoubles.h"
#include "ManagerFixture.h"

#include "OrvaneVdi/Common/WsLeg.h"
#include "Support/ConfigScenario.h"
#include "Support/DeathTest.h"
#include "Support/DeathTestFolder.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <csignal>

namespace
{
    using BridgeTest::ScriptedTransp;
    using BridgeTest::SilentOwner;
    using OrvaneVdi::Common::IWsLegEvents;
    using OrvaneVdi::Common::IWsTransp;
    namespace Ws2VirtCh = OrvaneVdi::Ws2VirtCh;

    // The configuration of a death-test child, from an empty config.ini.
    void BuildConfig(const TestSupport::DeathTestFolder& folder, const std::string& name)
    {
        // Each case passes its own name, which keeps the children's configuration files apart in
        // the shared folder.
        const TestSupport::ConfigFolder dir(folder.File(name), std::string());
        AppUtils::AppConfigInstanceSet(dir.Params());
    }

    // The reported text must be Current() alone between the markers, so a child that dies of some
    // other failed check does not pass for this one.
    const TestSupport::StderrMatcher c_offThread = TestSupport::ContainsInOrder({">>>\nCurrent()\n<<<"});
}

TEST(BridgeThreadDeathTest, EveryEntryOfTheManagerOffItsThreadIsFatal)
{
    TestSupport::DeathTestFolder folder;
    using Manager = OrvaneVdi::Common::Manager;
    // Builds one case: a child that has to end with SIGTERM and the expected text on stderr. The
    // inner closure copies name and entry because it runs after this helper has returned; folder
    // is held by reference and outlives the ExpectDeaths call.
    const auto offThread = [&folder](const std::string& name, std::function<void(Manager&)> entry) {
        return TestSupport::DeathCase{name,
                                      [&folder, name, entry] {
                                          // The configuration has to exist before the bridge's
                                          // objects are built.
                                          BuildConfig(folder, name);
                                          BridgeTest::ManagerFixture f;
                                          entry(f.TheManager());   // on the test's thread
                                      },
                                      SIGTERM, c_offThread};
    };
    // Nothing enumerates the manager's entries, so a new one is covered only once it gets a line
    // here.
    TestSupport::ExpectDeaths({
        offThread("WsOnStateChanged", [](Manager& m) { m.WsOnStateChanged({IWsLegEvents::State::Disconnected, L""}); }),
        offThread("WsOnData",
                  [](Manager& m) { m.WsOnData(Ws2VirtCh::Message(boost::make_shared<Ws2VirtCh::MsgRequestInfo>())); }),
        offThread("WsOnBacklog", [](Manager& m) { m.WsOnBacklog(true); }),
        offThread("VchOnStateChanged",
                  [](Manager& m) {
                      m.VchOnStateChanged({MediaBridgeControl::TranspState::Disconnected, L"", L""});
                  }),
        offThread("VchOnSendRoom", [](Manager& m) { m.VchOnSendRoom(); }),
        offThread("VchOnSendDone", [](Manager& m) { m.VchOnSendDone(0, 0); }),
    });
}

TEST(BridgeThreadDeathTest, EveryEntryOfTheWebSocketLegOffItsThreadIsFatal)
{
    TestSupport::DeathTestFolder folder;
    using OrvaneVdi::Common::WsLeg;
    // The entry receives the transport as well as the leg, since some cases reach the leg through
    // the events its transport raises.
    const auto offThread = [&folder](const std::string& name, std::function<void(WsLeg&, ScriptedTransp&)> entry) {
        return TestSupport::DeathCase{name,
                                      [&folder, name, entry] {
                                          BuildConfig(folder, name);
                                          BridgeTest::LogJournal log;
                                          BridgeTest::ThreadHost host;
                                          SilentOwner owner;
                                          ScriptedTransp transp;
                                          std::unique_ptr<WsLeg> leg;
                                          // The leg is built on the host's thread, which leaves
                                          // the call under test as the one made off it. Built on
                                          // the test's thread, the leg could die in its
                                          // constructor and the case would prove nothing about the
                                          // entry.
                                          host.Run([&] { leg = std::make_unique<WsLeg>(log.Node(), owner, transp); });
                                          entry(*leg, transp);   // on the test's thread
                                      },
                                      SIGTERM, c_offThread};
    };
    // The first two cases call the leg's own methods. The last two raise transport events on the
    // test's thread, so the leg's event handling has to check the thread as its methods do.
    TestSupport::ExpectDeaths({
        offThread("Send", [](WsLeg& leg, ScriptedTransp&) { leg.Send(Ws2VirtCh::MsgTranspState(true, true, false)); }),
        offThread("PauseRecv", [](WsLeg& leg, ScriptedTransp&) { leg.PauseRecv(true); }),
        offThread("a transport's event",
                  [](WsLeg&, ScriptedTransp& transp) { transp.Raise(IWsTransp::EvError{L"gone"}); }),
        offThread("a transport's room", [](WsLeg&, ScriptedTransp& transp) { transp.Raise(IWsTransp::EvSendRoom{}); }),
    });
}
