/*
 * Drives Utils::Fsm through small machines with three states and checks which row runs, when the
 * state moves, which hooks fire and which misuse ends the process. Most tests build a Machine,
 * fill its table with Add, send events with DoEvent and compare the journal that actions and hooks
 * write to in turn. Rows have to go in before the first event, since a later Add is fatal. The
 * fatal cases go through ExpectDeaths with SIGTERM and the text that must show up in the output.
 */
#include "Utils/Fsm.h"

#include "Platform/PlatformTypeName.h"
#include "Support/DeathTest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    // The values 0, 1 and 2 matter: Name uses them as array indices, and the duplicate-row message
    // prints C as 2 when the engine has no state texts.
    enum class St
    {
        A,
        B,
        C,
    };

    // The event type the engine is built on. Dispatching an object of exactly this class is fatal,
    // so tests send events of derived classes.
    struct EvBase : Utils::FsmBaseEvent
    {
    };
    struct EvGo : EvBase
    {
    };
    struct EvStop : EvBase
    {
    };
    // Derives from a row's event class: must not match that row.
    struct EvGoDerived : EvGo
    {
    };

    using TestFsm = Utils::Fsm<EvBase, St>;

    // The readable name of EvGo's class, as the duplicate-row message writes it.
    std::string GoName()
    {
        // The text of typeid().name() differs between compilers, so the expected name is built
        // with the platform's formatter instead of a literal.
        return Platform::FormatTypeidName(typeid(EvGo).name());
    }
    using Utils::FsmSpecState;

    std::string Name(St s)
    {
        // The order must follow St; a new state without a text here would read past the end of the
        // array.
        static const char* const names[] = {"A", "B", "C"};
        return names[static_cast<int>(s)];
    }

    // An engine whose hooks and actions write into one journal.
    struct Machine
    {
        // The hooks capture this, so a copied or moved Machine would still write into the log of
        // the first one. By default the engine ranks the rows; firstMatch = true makes it take
        // them in table order.
        explicit Machine(St initial = St::A, bool firstMatch = false)
            : fsm(initial, firstMatch,
                  [this](const EvBase& ev) { log.push_back("none " + Narrow(ev.TypeName())); },
                  [this](St from, St to) { log.push_back("change " + Name(from) + "->" + Name(to)); },
                  Name)
        {
        }

        // Cuts each wide character to one char, which is right for ASCII text such as the class
        // names used here.
        static std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

        // An action that records its name and the state it runs in.
        auto Act(const std::string& name)
        {
            // The state is read when the action runs, not when the row is added. That is how the
            // journal proves the order: "toB in A" comes before "change A->B".
            return [this, name](const EvBase&) { log.push_back(name + " in " + Name(fsm.GetState())); };
        }

        // Built before log and destroyed after it, so the hooks may fire only in between, while
        // log exists.
        TestFsm fsm;
        std::vector<std::string> log;
    };

    // Each rank beats the lower ones; the event class weighs more than the state.
    TEST(FsmTests, BestMatchRanksRowsByStateAndExactEventClass)
    {
        struct Case
        {
            std::string name;
            St state;
            bool anyEventRows;     // add the rows that apply to every event
            bool anyStateGoRow;    // add the _AnyState_ row for EvGo
            bool exactGoRow;       // add the row of state A for EvGo
            std::string expected;  // the action that runs for EvGo
        };
        // In state A with all four rows present "exact" wins; without it "anyState" wins, and
        // without both EvGo rows "stateAnyEvent" does. The last two cases start in B, where the
        // rows of A cannot match, so an any-state row has to run.
        const std::vector<Case> cases = {
            {"exact state and class wins", St::A, true, true, true, "exact in A"},
            {"any state with the class beats exact state for every event", St::A, true, true, false, "anyState in A"},
            {"exact state for every event beats any state for every event", St::A, true, false, false,
             "stateAnyEvent in A"},
            {"any state for every event is the last resort", St::B, true, false, true, "anyAny in B"},
            {"the row of another state does not run", St::B, false, true, true, "anyState in B"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            // Each case needs a new engine, because the table takes no more rows once an event has
            // been dispatched.
            Machine m(c.state);
            if (c.anyEventRows)
            {
                // The weaker rows go in first. An engine that took the first match would run
                // "anyAny" wherever these rows exist, so the results show that rank decides and
                // not table order.
                m.fsm.Add<Utils::FsmAnyEvent>(FsmSpecState::_AnyState_, FsmSpecState::_SameState_, m.Act("anyAny"));
                m.fsm.Add<Utils::FsmAnyEvent>(St::A, FsmSpecState::_SameState_, m.Act("stateAnyEvent"));
            }
            if (c.anyStateGoRow)
            {
                m.fsm.Add<EvGo>(FsmSpecState::_AnyState_, FsmSpecState::_SameState_, m.Act("anyState"));
            }
            if (c.exactGoRow)
            {
                m.fsm.Add<EvGo>(St::A, FsmSpecState::_SameState_, m.Act("exact"));
            }
            m.fsm.DoEvent(EvGo());
            // Comparing the whole journal also proves that one action ran and that a _SameState_
            // row does not call the change hook.
            EXPECT_EQ(m.log, std::vector<std::string>{c.expected});
        }
    }

    TEST(FsmTests, FirstMatchTakesTheFirstMatchingRowInTableOrder)
    {
        Machine m(St::A, true);
        m.fsm.Add<EvGo>(FsmSpecState::_AnyState_, FsmSpecState::_SameState_, m.Act("anyState"));
        // The closer match, which a ranking engine would run, as the first case of the test above
        // shows. Here it loses because it was added second.
        m.fsm.Add<EvGo>(St::A, FsmSpecState::_SameState_, m.Act("exact"));
        m.fsm.DoEvent(EvGo());
        EXPECT_EQ(m.log, std::vector<std::string>{"anyState in A"});
    }

    TEST(FsmTests, DestinationsMoveTheStateAfterTheActionAndReportOnlyRealChanges)
    {
        Machine m;
        m.fsm.Add<EvGo>(St::A, St::B, m.Act("toB"));
        // The destination equals the current state: the action runs, but no change is reported.
        m.fsm.Add<EvGo>(St::B, St::B, m.Act("stayB"));
        // With _DynamicState_ the action moves the state itself. SetState works at once, so the
        // hook's "change B->C" stands in the journal before the action's own "dynamic now C".
        m.fsm.Add<EvStop>(St::B, FsmSpecState::_DynamicState_, [&m](const EvStop&) {
            m.fsm.SetState(St::C);
            m.log.push_back("dynamic now " + Name(m.fsm.GetState()));
        });
        // A dynamic row does not have to move: without a SetState call the machine stays in C and
        // the hook stays silent.
        m.fsm.Add<EvStop>(St::C, FsmSpecState::_DynamicState_, m.Act("dynamicNoChange"));
        // With a list of destinations the action picks one through SetState. It takes A, which the
        // hook reports as "change C->A".
        m.fsm.Add<EvGo>(St::C, std::initializer_list<St>{St::A, St::B},
                        [&m](const EvGo&) { m.fsm.SetState(St::A); });

        // The five events move A to B, stay in B, move B to C, stay in C and move C to A.
        m.fsm.DoEvent(EvGo());
        m.fsm.DoEvent(EvGo());
        m.fsm.DoEvent(EvStop());
        m.fsm.DoEvent(EvStop());
        m.fsm.DoEvent(EvGo());
        m.fsm.SetState(St::A);  // the current state: no hook
        m.fsm.SetState(St::B);  // outside any action: unrestricted, reported
        EXPECT_EQ(m.log, (std::vector<std::string>{"toB in A", "change A->B", "stayB in B", "change B->C",
                                                   "dynamic now C", "dynamicNoChange in C", "change C->A",
                                                   "change A->B"}));
    }

    TEST(FsmTests, EventWithoutRowGoesToTheNoTransitionHookOnly)
    {
        Machine m;
        // The row starts in B while the machine starts in A, so neither event below can run it.
        m.fsm.Add<EvGo>(St::B, St::C, m.Act("go"));
        m.fsm.DoEvent(EvGo());         // no row in A
        m.fsm.DoEvent(EvGoDerived());  // a derived class never matches its base's row
        EXPECT_EQ(m.fsm.GetState(), St::A);
        EXPECT_EQ(m.log, (std::vector<std::string>{"none EvGo", "none EvGoDerived"}));

        // Both hooks and the state text function may be empty; an event without a row is then
        // dropped and the state stays.
        TestFsm silent(St::A, false, {}, {}, {});
        silent.Add<EvGo>(St::B, St::C, [](const EvGo&) {});
        silent.DoEvent(EvGo());
        EXPECT_EQ(silent.GetState(), St::A);
    }

    TEST(FsmTests, HooksMayDispatchIntoTheEngineWhenNoActionRuns)
    {
        std::vector<std::string> log;
        // The hooks need the engine they are passed to, so they capture this pointer by reference.
        // It is still null during construction and is set before the first event.
        std::unique_ptr<TestFsm> fsm;
        fsm = std::make_unique<TestFsm>(
            St::A, false,
            [&](const EvBase&) {
                log.push_back("none");
                fsm->DoEvent(EvStop());
            },
            [&](St, St to) {
                log.push_back("to " + Name(to));
                // Without this test the hook would also send EvGo in C, which has no rows. The
                // no-transition hook would answer with EvStop, find no row again and recurse
                // without end.
                if (to == St::B)
                {
                    fsm->DoEvent(EvGo());  // after a fixed-destination action: allowed
                }
            },
            Name);
        fsm->Add<EvGo>(St::A, St::B, [](const EvGo&) {});
        fsm->Add<EvStop>(St::B, St::C, [](const EvStop&) {});
        // One call runs the whole chain: EvGo moves A to B, the change hook sends EvGo, B has no
        // row for it, the no-transition hook sends EvStop, and that moves B to C.
        fsm->DoEvent(EvGo());
        EXPECT_EQ(fsm->GetState(), St::C);
        EXPECT_EQ(log, (std::vector<std::string>{"to B", "none", "to C"}));
    }

    TEST(FsmTests, ThrowingActionLeavesTheStateAsItWasAndTheEngineUsable)
    {
        Machine m;
        m.fsm.Add<EvGo>(St::A, St::B, [](const EvGo&) { throw std::runtime_error("action failed"); });
        m.fsm.Add<EvStop>(St::A, St::C, m.Act("stop"));
        EXPECT_THROW(m.fsm.DoEvent(EvGo()), std::runtime_error);
        EXPECT_EQ(m.fsm.GetState(), St::A);
        // A second event shows that the failed action no longer counts as running; otherwise this
        // dispatch would end in "FSM recursive!".
        m.fsm.DoEvent(EvStop());
        EXPECT_EQ(m.fsm.GetState(), St::C);
    }

    TEST(FsmTests, EventTextsNameTheClassWithoutNamespace)
    {
        EXPECT_EQ(EvGo().TypeName(), L"EvGo");
        EXPECT_EQ(EvGo().ToLogString(), L"EvGo");
        // EvGoDerived overrides nothing, so the name has to come from the object's run-time class
        // and not from a text in EvGo.
        EXPECT_EQ(EvGoDerived().ToJson(), L"{\"typename\":\"EvGoDerived\"}");
        EXPECT_FALSE(EvGo().IsEvError());
        EXPECT_EQ(FsmSpecState::FsmEnumToString(FsmSpecState::_DynamicState_), "_DynamicState_");
    }

    TEST(FsmTests, MisuseIsFatal)
    {
        // The marker lines on both sides make the match exact: a longer message that merely
        // contains the text does not pass.
        const auto fatal = [](const std::string& text) { return TestSupport::ContainsInOrder({">>>\n" + text + "\n<<<"}); };
        TestSupport::ExpectDeaths({
            {"duplicate row names the event class and the source",
             [] {
                 Machine m;
                 m.fsm.Add<EvGo>(St::B, St::C, [](const EvGo&) {});
                 m.fsm.Add<EvGo>(FsmSpecState::_AnyState_, St::C, [](const EvGo&) {});  // allowed beside it
                 // Event class and source state make the key, so another destination does not make
                 // this row a new one.
                 m.fsm.Add<EvGo>(St::B, St::A, [](const EvGo&) {});
             },
             SIGTERM, fatal("Dublicate [ev, state] as [" + GoName() + ", B]")},
            {"duplicate row without state texts shows the number",
             [] {
                 // Without a state text function the message falls back to the number of the
                 // state, 2 for C.
                 TestFsm fsm(St::A, false, {}, {}, {});
                 fsm.Add<EvGo>(St::C, St::A, [](const EvGo&) {});
                 fsm.Add<EvGo>(St::C, St::B, [](const EvGo&) {});
             },
             SIGTERM, fatal("Dublicate [ev, state] as [" + GoName() + ", 2]")},
            {"nested dispatch",
             [] {
                 Machine m;
                 // An action may not dispatch, while hooks may when no action is running.
                 m.fsm.Add<EvGo>(St::A, St::B, [&m](const EvGo&) { m.fsm.DoEvent(EvStop()); });
                 m.fsm.DoEvent(EvGo());
             },
             SIGTERM, fatal("FSM recursive!")},
            {"state change inside a fixed-destination action",
             [] {
                 Machine m;
                 // The row fixes B as the destination, so its action may not choose another state;
                 // a _DynamicState_ row would let it.
                 m.fsm.Add<EvGo>(St::A, St::B, [&m](const EvGo&) { m.fsm.SetState(St::C); });
                 m.fsm.DoEvent(EvGo());
             },
             SIGTERM, fatal("m_callEndState->CanSwitchTo(newState)")},
            {"row added after the first event",
             [] {
                 Machine m;
                 m.fsm.Add<EvGo>(St::A, St::B, [](const EvGo&) {});
                 // EvStop has no row here, yet it closes the table: the dispatch counts, not a
                 // match.
                 m.fsm.DoEvent(EvStop());
                 m.fsm.Add<EvStop>(St::A, St::B, [](const EvStop&) {});
             },
             SIGTERM, fatal("!m_closed")},
            {"first event without rows", [] { Machine().fsm.DoEvent(EvGo()); }, SIGTERM, fatal("m_tables.Size() > 0")},
            {"event of the base class itself",
             [] {
                 Machine m;
                 m.fsm.Add<EvGo>(St::A, St::B, [](const EvGo&) {});
                 m.fsm.DoEvent(EvBase());
             },
             SIGTERM, fatal("evType != typeid(TEvent).name()")},
            {"table index beyond the tables",
             [] {
                 Machine m;
                 m.fsm.Add<EvGo>(St::A, St::B, [](const EvGo&) {});
                 // The row above went into the first table, index 0, so index 1 is the first one
                 // past the end.
                 m.fsm.DoEvent(EvGo(), Utils::FsmTable(1));
             },
             SIGTERM, fatal("index < m_list.size()")},
            {"negative table index", [] { Utils::FsmTable(-1).Index(); }, SIGTERM, fatal("m_index >= 0")},
            {"special source other than any state",
             [] { Machine().fsm.Add<EvGo>(FsmSpecState::_SameState_, St::A, [](const EvGo&) {}); }, SIGTERM,
             fatal("begin.SpecState() == FsmSpecState::_AnyState_")},
            {"any state as destination",
             [] { Machine().fsm.Add<EvGo>(St::A, FsmSpecState::_AnyState_, [](const EvGo&) {}); }, SIGTERM,
             fatal("end.SpecState() != FsmSpecState::_AnyState_")},
            {"invalid special value",
             [] { TestFsm::State(static_cast<FsmSpecState::Enum>(3)); }, SIGTERM,
             fatal("FsmSpecState::VerifyFsmEnum(val)")},
            {"invalid special value as text",
             [] { FsmSpecState::FsmEnumToString(static_cast<FsmSpecState::Enum>(7)); }, SIGTERM, fatal("7")},
        });
    }
}
