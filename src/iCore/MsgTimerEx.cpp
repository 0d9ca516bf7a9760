#include "iCore/MsgTimerEx.h"

#include "ESS/ErrorsSubsystem.h"
#include "iCore/MsgMemory.h"
#include "iCore/MsgTimer.h"

#include <algorithm>
#include <cstddef>

namespace iCore
{
    // One start of a MsgTimerEx: a message object of the same thread whose
    // timer event calls back into the MsgTimerEx (DoCallback) with the Impl
    // itself, so that a late event of a replaced start can be told apart.
    // The owner and the user function are kept as they are, which spares a
    // bound callable per start. One is made per start and deleted soon
    // after on the same thread: its memory is recycled as messages' is.
    class MsgTimerEx::Impl : public MsgObject
    {
    public:
        static void* operator new(std::size_t size) { return MsgMemory::Allocate(size); }
        static void operator delete(void* block) noexcept { MsgMemory::Release(block); }

        Impl(MsgTimerEx& owner, const boost::function<void()>& fn, int intervalMs, bool repeat)
            : MsgObject(owner.getMsgThread(), OwnedByCreator), m_timer(this, &Impl::OnTimer), m_owner(owner), m_fn(fn),
              m_repeat(repeat), m_alive(true)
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
        void OnTimer(MsgTimerT<int>*) { m_owner.DoCallback(this, m_fn); }

        MsgTimerT<int> m_timer;
        MsgTimerEx& m_owner;
        boost::function<void()> m_fn;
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
        m_timers.push_back(std::make_unique<Impl>(*this, fn, intervalMs, repeat));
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
        if (m_cleanupPending)
        {
            return;
        }
        PutMsg(this, &MsgTimerEx::Cleanup);
        m_cleanupPending = true;
    }

    void MsgTimerEx::Cleanup()
    {
        m_cleanupPending = false;
        m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(),
                                      [](const std::unique_ptr<Impl>& impl) { return !impl->Alive(); }),
                       m_timers.end());
    }
}
