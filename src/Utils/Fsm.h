#pragma once
// Utils::Fsm<TEvent, TStateEnum>: a table-driven finite-state machine. Its
// owner declares rows once (source state, event class, destination, action)
// and then feeds events to DoEvent; the engine ranks the rows of the selected
// table against the current state and the exact dynamic class of the event,
// runs the best row's action in the source state and then moves to the row's
// destination.
//
// Rules, each a fatal assert:
//  - no two rows of a table share an event class and a source;
//  - no row is added once the first event has been dispatched;
//  - an action changes the state only where its row allows it
//    (`_DynamicState_`, or a destination that lists several states);
//  - no event is dispatched from inside an action ("FSM recursive!"): events
//    that arise there must be posted to the owner's thread.
//
// The owner hears of every real state change and of every event without a
// row through the two hooks given to the constructor.
//
// The engine has no thread, lock or log of its own: it belongs to its owner
// and every operation, action and hook runs on the owner's thread.

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTypeName.h"
#include "Utils/FuncRAII.h"
#include "Utils/IBasicInterface.h"
#include "Utils/ManagedList.h"

#include <boost/function.hpp>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace Utils
{
    // The special sources and destinations of a row.
    struct FsmSpecState
    {
        enum Enum : std::int32_t
        {
            _AnyState_ = 0,      // source only: the row applies in every state
            _DynamicState_ = 1,  // destination only: the action picks the next state
            _SameState_ = 2,     // destination only: the state stays
        };

        static bool VerifyFsmEnum(std::int32_t val) { return val >= 0 && val < 3; }

        // "_AnyState_", "_DynamicState_", "_SameState_"; any other value is
        // fatal (the message is the value) and aborts.
        static std::string FsmEnumToString(Enum val);
    };

    // The root class of every event class. Events are matched by their exact
    // dynamic class, never by a base class.
    class FsmBaseEvent
    {
    public:
        // The event in a log line; TypeName() unless an event says more.
        virtual std::wstring ToLogString() const;
        // {"typename":"<TypeName()>"}
        virtual std::wstring ToJson() const;
        virtual bool IsEvError() const;
        virtual ~FsmBaseEvent() = default;

        // The dynamic class's name after its last "::".
        std::wstring TypeName() const;
    };

    // The marker event class of a row that applies to every event; its action
    // takes the engine's event base class.
    struct FsmAnyEvent
    {
    };

    // Selects the table an event is dispatched against; 0 by default.
    class FsmTable
    {
    public:
        explicit FsmTable(int index = 0) : m_index(index) {}

        int Index() const
        {
            ESS_ASSERT(m_index >= 0);
            return m_index;
        }

    private:
        int m_index;
    };

    namespace FsmDetails
    {
        // The message of a fatal assert followed by abort(), for the checks
        // after which nothing may go on even if the process survives.
        [[noreturn]] void HaltAndAbort(const std::wstring& msg, const ESS::CppLocation& at);
        std::wstring DuplicateRowText(const std::string& eventTypeName, const std::string& source);
    }

    template<class TEvent, class TStateEnum>
    class Fsm
    {
    public:
        using StateTextFn = boost::function<std::string(TStateEnum)>;
        using NoTransitionFn = boost::function<void(const TEvent&)>;
        using ChangeStateFn = boost::function<void(TStateEnum, TStateEnum)>;

        // A row's source or destination: one special value, or a list of states.
        class State
        {
        public:
            State(TStateEnum state) : m_isSpec(false), m_spec(FsmSpecState::_AnyState_), m_fsmStates{state} {}

            State(FsmSpecState::Enum val) : m_isSpec(true), m_spec(val)
            {
                ESS_ASSERT(FsmSpecState::VerifyFsmEnum(val));
            }

            // A destination that lets the action pick one of these states.
            State(std::initializer_list<TStateEnum> states)
                : m_isSpec(false), m_spec(FsmSpecState::_AnyState_), m_fsmStates(states)
            {
            }

            bool IsSpec() const { return m_isSpec; }

            FsmSpecState::Enum SpecState() const
            {
                ESS_ASSERT(m_isSpec);
                return m_spec;
            }

            bool FsmStateSingle() const { return !m_isSpec && m_fsmStates.size() == 1; }

            TStateEnum FsmState() const
            {
                ESS_ASSERT(FsmStateSingle());
                return m_fsmStates.front();
            }

            bool StateIn(TStateEnum state) const
            {
                ESS_ASSERT(m_fsmStates.size() > 0);
                for (const TStateEnum& s : m_fsmStates)
                {
                    if (s == state)
                    {
                        return true;
                    }
                }
                return false;
            }

            bool CanSwitchTo(TStateEnum state) const
            {
                if (m_isSpec)
                {
                    return m_spec == FsmSpecState::_DynamicState_;
                }
                return m_fsmStates.size() > 1 && StateIn(state);
            }

            std::string ToString(const StateTextFn& stateText) const
            {
                if (m_isSpec)
                {
                    return FsmSpecState::FsmEnumToString(m_spec);
                }
                if (stateText)
                {
                    return stateText(FsmState());
                }
                return std::to_string(static_cast<long long>(FsmState()));
            }

            // Sources compare equal when both are the same special value or
            // both list the same states in the same order.
            bool SameAs(const State& other) const
            {
                if (m_isSpec != other.m_isSpec)
                {
                    return false;
                }
                return m_isSpec ? m_spec == other.m_spec : m_fsmStates == other.m_fsmStates;
            }

        private:
            bool m_isSpec;
            FsmSpecState::Enum m_spec;
            std::vector<TStateEnum> m_fsmStates;
        };

        // One row.
        class IDir : public IBasicInterface
        {
        public:
            virtual const State& Begin() const = 0;
            virtual const State& End() const = 0;
            virtual const std::string& Event() const = 0;
            virtual bool AnyEvent() const = 0;
            virtual void Exec(const TEvent& ev) = 0;
        };

        // The row of one event class TEvType (or FsmAnyEvent) and one action.
        template<class TEvType, class TFn>
        class Dir : public IDir
        {
        public:
            Dir(const State& begin, const State& end, TFn fn)
                : m_event(typeid(TEvType).name()), m_begin(begin), m_end(end), m_fn(std::move(fn))
            {
                if (begin.IsSpec())
                {
                    ESS_ASSERT(begin.SpecState() == FsmSpecState::_AnyState_);
                }
                else
                {
                    ESS_ASSERT(begin.FsmStateSingle());
                }
                if (end.IsSpec())
                {
                    ESS_ASSERT(end.SpecState() != FsmSpecState::_AnyState_);
                }
            }

            const State& Begin() const override { return m_begin; }
            const State& End() const override { return m_end; }
            const std::string& Event() const override { return m_event; }
            bool AnyEvent() const override { return std::is_same_v<TEvType, FsmAnyEvent>; }

            void Exec(const TEvent& ev) override
            {
                if constexpr (std::is_same_v<TEvType, FsmAnyEvent>)
                {
                    m_fn(ev);
                }
                else
                {
                    // Dispatch matched the exact dynamic class.
                    m_fn(static_cast<const TEvType&>(ev));
                }
            }

        private:
            std::string m_event;
            State m_begin;
            State m_end;
            TFn m_fn;
        };

        Fsm(TStateEnum initial, bool firstMatch, const NoTransitionFn& noTransition,
            const ChangeStateFn& changeState, const StateTextFn& stateText)
            : m_state(initial),
              m_firstMatch(firstMatch),
              m_changeState(changeState),
              m_noTransition(noTransition),
              m_stateText(stateText)
        {
        }

        ~Fsm()
        {
            // Released in this order: the state text, a held destination,
            // the tables with their rows, then the two hooks.
            m_stateText.clear();
            m_callEndState.reset();
            m_tables.Resize(0);
            m_noTransition.clear();
            m_changeState.clear();
        }

        Fsm(const Fsm&) = delete;
        Fsm& operator=(const Fsm&) = delete;

        // A row for the event class TEvType; source and destination are each
        // a state or a special value; fn takes the event by const reference.
        template<class TEvType, class TStBegin, class TStEnd, class TFn>
        void Add(TStBegin begin, TStEnd end, TFn fn)
        {
            ESS_ASSERT(!m_closed);
            if (m_tables.Size() == 0)
            {
                m_tables.Add(new Table(true, false));
            }
            Table& table = *m_tables[m_tables.Size() - 1];
            auto* row = new Dir<TEvType, TFn>(State(begin), State(end), std::move(fn));
            const IDir* duplicate = FindEqualDirection(table, *row);
            table.Add(row);
            if (duplicate != nullptr)
            {
                FsmDetails::HaltAndAbort(
                    FsmDetails::DuplicateRowText(Platform::FormatTypeidName(typeid(TEvType).name()),
                                                 row->Begin().ToString(m_stateText)),
                    ESS_HERE);
            }
        }

        void DoEvent(const TEvent& ev, FsmTable selector = FsmTable())
        {
            if (m_callEndState)
            {
                FsmDetails::HaltAndAbort(L"FSM recursive!", ESS_HERE);
            }
            if (!m_closed)
            {
                ESS_ASSERT(m_tables.Size() > 0);
                m_closed = true;
            }
            // Type names are compared as texts: a class's name may stand at
            // different addresses in two libraries of one process.
            const std::string_view evType = typeid(ev).name();
            ESS_ASSERT(evType != typeid(TEvent).name());

            const Table& t = *m_tables[static_cast<std::size_t>(selector.Index())];
            if (t.Size() == 0)
            {
                ESS_HALT(L"!t.IsEmpty()");
            }

            IDir* row = ChooseRow(t, evType);
            if (row == nullptr)
            {
                if (m_noTransition)
                {
                    m_noTransition(ev);
                }
                return;
            }

            const TStateEnum prevState = m_state;
            {
                m_callEndState = std::make_unique<State>(row->End());
                FuncRAII release([this] { m_callEndState.reset(); });
                row->Exec(ev);
            }

            const State& e = row->End();
            if (e.IsSpec())
            {
                if (e.SpecState() == FsmSpecState::_SameState_)
                {
                    ESS_ASSERT(GetState() == prevState);
                }
            }
            else if (e.FsmStateSingle())
            {
                ESS_ASSERT(GetState() == prevState);
                SetState(e.FsmState());
            }
            else
            {
                ESS_ASSERT(e.StateIn( GetState() ));
            }
        }

        void SetState(TStateEnum newState)
        {
            if (m_callEndState)
            {
                ESS_ASSERT(m_callEndState->CanSwitchTo(newState));
            }
            if (newState == m_state)
            {
                return;
            }
            const TStateEnum prev = m_state;
            m_state = newState;
            if (m_changeState)
            {
                m_changeState(prev, newState);
            }
        }

        TStateEnum GetState() const { return m_state; }

    private:
        using Table = ManagedList<IDir>;

        // Ranks of a row against the current state and the event's class.
        enum CmpResult
        {
            NoMatch = 0,
            AnyStateAnyEvent = 1,
            ExactStateAnyEvent = 2,
            AnyStateExactEvent = 3,
            ExactStateExactEvent = 4,
        };

        IDir* ChooseRow(const Table& t, std::string_view evType) const
        {
            IDir* best = nullptr;
            CmpResult bestRank = NoMatch;
            for (std::size_t i = 0; i < t.Size(); ++i)
            {
                const CmpResult rank = Compare(m_state, evType, *t[i]);
                if (rank == NoMatch)
                {
                    continue;
                }
                if (m_firstMatch)
                {
                    return t[i];
                }
                if (rank > bestRank)
                {
                    best = t[i];
                    bestRank = rank;
                    if (rank == ExactStateExactEvent)
                    {
                        break;
                    }
                }
            }
            return best;
        }

        static CmpResult Compare(TStateEnum current, std::string_view evType, const IDir& d)
        {
            bool exactState = false;
            if (d.Begin().IsSpec())
            {
                ESS_ASSERT(d.Begin().SpecState() == FsmSpecState::_AnyState_);
            }
            else
            {
                if (!(current == d.Begin().FsmState()))
                {
                    return NoMatch;
                }
                exactState = true;
            }
            if (d.AnyEvent())
            {
                return exactState ? ExactStateAnyEvent : AnyStateAnyEvent;
            }
            if (d.Event() != evType)
            {
                return NoMatch;
            }
            return exactState ? ExactStateExactEvent : AnyStateExactEvent;
        }

        static const IDir* FindEqualDirection(const Table& t, const IDir& row)
        {
            for (std::size_t i = 0; i < t.Size(); ++i)
            {
                const IDir& d = *t[i];
                if (d.Event() == row.Event() && d.Begin().SameAs(row.Begin()))
                {
                    return &d;
                }
            }
            return nullptr;
        }

        TStateEnum m_state;
        bool m_firstMatch;
        bool m_closed = false;
        ChangeStateFn m_changeState;
        NoTransitionFn m_noTransition;
        ManagedList<Table> m_tables{true, false};
        std::unique_ptr<State> m_callEndState;
        StateTextFn m_stateText;
    };
}
