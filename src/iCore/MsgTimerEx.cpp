#include "iCore/MsgTimerEx.h"

#include "ESS/ErrorsSubsystem.h"
#include "iCore/MsgTimer.h"

#include <boost/bind/bind.hpp>

#include <algorithm>

namespace iCore
{
    // One start of a MsgTimerEx: a message object of the same thread whose
    // timer event calls back into the MsgTimerEx with the Impl itself, so
    // that a late event of a replaced start can be told apart.
    class MsgTimerEx::Impl : public MsgObject
    {
    public:
        using Callback = boost::function<void(Impl*)>;

        Impl(MsgThread& thread, const Callback& fn, int intervalMs, bool repeat)
            : MsgObject(thread, OwnedByCreator), m_timer(this, &Impl::OnTimer), m_fn(fn), m_repeat(repeat),
              m_alive(true)
        {
            ESS_ASSERT(m_fn);
            m_timer.Start(static_cast<Platform::dword>(intervalMs), repeat);
        }

        ~Impl() override { m_fn.clear(); }

        bool Alive() const { return m_alive; }
        bool Repeat() const { return m_repeat; }

        void MarkAsDead()
        {
            ESS_ASSERT(Alive());
            m_alive = false;
        }

    private:
        void OnTimer(MsgTimerT<int>*) { m_fn(this); }

        MsgTimerT<int> m_timer;
        Callback m_fn;
        const bool m_repeat;
        bool m_alive;
    };

    MsgTimerEx::MsgTimerEx(MsgThread& thread) : MsgObject(thread, OwnedByCreator) {}

    MsgTimerEx::~MsgTimerEx()
    {
        m_timers.clear();
    }

    void MsgTimerEx::AssertContext() const
    {
        ESS_ASSERT(getMsgThread().InCurrentThreadContext());
    }

    void MsgTimerEx::Start(const boost::function<void()>& fn, int intervalMs, bool repeat)
    {
        AssertContext();
        ESS_ASSERT(fn);
        Stop();
        const Impl::Callback callback = boost::bind(&MsgTimerEx::DoCallback, this, boost::placeholders::_1, fn);
        m_timers.push_back(std::make_unique<Impl>(getMsgThread(), callback, intervalMs, repeat));
    }

    void MsgTimerEx::Stop()
    {
        AssertContext();
        if (m_timers.empty() || !m_timers.back()->Alive())
        {
            return;
        }
        m_timers.back()->MarkAsDead();
        RequestCleanup();
    }

    void MsgTimerEx::DoCallback(Impl* t, const boost::function<void()>& fn)
    {
        ESS_ASSERT(t != 0);
        if (!t->Alive())
        {
            // A late event of a stopped or replaced start.
            RequestCleanup();
            return;
        }
        ESS_ASSERT(!m_timers.empty());
        if (m_timers.back().get() != t)
        {
            ESS_HALT(L"&m_timers.back() == t");
        }

        // A one-shot start ends itself after its call. A function that ran
        // Stop or Start has already marked the Impl dead.
        struct EndGuard
        {
            MsgTimerEx& owner;
            Impl* impl;
            ~EndGuard()
            {
                if (impl->Alive() && !impl->Repeat())
                {
                    impl->MarkAsDead();
                    owner.RequestCleanup();
                }
            }
        } guard{*this, t};
        fn();
    }

    void MsgTimerEx::RequestCleanup()
    {
        PutMsg(this, &MsgTimerEx::Cleanup);
    }

    void MsgTimerEx::Cleanup()
    {
        m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(),
                                      [](const std::unique_ptr<Impl>& impl) { return !impl->Alive(); }),
                       m_timers.end());
    }
}
