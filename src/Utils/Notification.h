#pragma once
// Utils::Notification: a subscriber list. The owner keeps one notification per
// kind of event; a party subscribes a function with CreateHandle and keeps the
// returned Utils::NotificationHandle for as long as it wants the events;
// releasing the last copy of the handle unsubscribes. NotifyAll calls every
// subscribed function, in subscription order, on the calling thread.
//
// While a notification runs the list is read-only: subscribing, releasing the
// last copy of a handle, notifying again or destroying the notification from
// inside a subscriber is fatal. A subscriber that throws ends the
// notification; the exception leaves NotifyAll.
//
// Threads: with details::NotificationStrategyThreadUnsafe the owner uses the
// notification, and releases every handle, on one thread. With
// details::NotificationStrategyThreadSafe every operation takes one recursive
// mutex, held also while the subscribers and the count-change callback run;
// a subscriber must not wait for another thread that uses the same
// notification. Either way the notification must be destroyed only when no
// other thread can still release one of its handles.

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformMutex.h"
#include "Utils/FuncRAII.h"
#include "Utils/IBasicInterface.h"

#include <boost/function.hpp>
#include <boost/make_shared.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <utility>
#include <vector>

namespace Utils
{
    // One subscription, shared by its copies; the same type for every
    // notification.
    typedef boost::shared_ptr<IVirtualDestroy> NotificationHandle;

    namespace details
    {
        class NotificationStrategyThreadUnsafe
        {
        public:
            class Locker : boost::noncopyable
            {
            public:
                explicit Locker(NotificationStrategyThreadUnsafe&) {}
            };
        };

        class NotificationStrategyThreadSafe
        {
        public:
            class Locker : boost::noncopyable
            {
            public:
                explicit Locker(NotificationStrategyThreadSafe& owner) : m_mutex(owner.m_mutex)
                {
                    m_mutex.lock();
                }

                ~Locker() { m_mutex.unlock(); }

            private:
                Platform::MutexRecursive& m_mutex;
            };

        private:
            Platform::MutexRecursive m_mutex;
        };
    }

    template<class T, class TStrategy = details::NotificationStrategyThreadUnsafe>
    class Notification : boost::noncopyable
    {
    public:
        typedef boost::function<void (T)> Fn;
        typedef boost::function<void (int)> CountChangeFn;

        class HandleImpl : public IVirtualDestroy, boost::noncopyable
        {
        public:
            typedef boost::function<void (HandleImpl*)> ReleaseFn;

            HandleImpl(const Fn& fn, const ReleaseFn& release) : m_fn(fn), m_release(release) {}

            // Unsubscribes, unless the notification is gone. An exception
            // escaping the release ends the process.
            ~HandleImpl() override
            {
                if (m_release) m_release(this);
            }

            void Notify(T value) { m_fn(std::move(value)); }

            // Detaches the subscription from its notification.
            void Clear() { m_release.clear(); }

        private:
            Fn m_fn;
            ReleaseFn m_release;
        };

        // countChange, when set, is called with the new number of
        // subscriptions after each subscription and each removal.
        explicit Notification(const CountChangeFn& countChange = CountChangeFn())
            : m_countChange(countChange), m_readOnlyMode(false), m_hasDeadEntries(false)
        {
        }

        // Detaches every remaining subscription: releasing its handle later
        // does nothing.
        ~Notification()
        {
            Walk([](HandleImpl* p) { p->Clear(); });
        }

        // Subscribes fn at the end of the list. When releasedInNotify is given,
        // releasing the last handle during a notification is not fatal: the
        // subscription is skipped from then on, dropped when the notification
        // ends, and *releasedInNotify is set to true.
        NotificationHandle CreateHandle(const Fn& fn, bool* releasedInNotify = nullptr)
        {
            typename TStrategy::Locker lock(m_strategy);
            ESS_ASSERT(!m_readOnlyMode);
            ESS_ASSERT(fn);

            boost::shared_ptr<HandleImpl> handle = boost::make_shared<HandleImpl>(
                fn, [this, releasedInNotify](HandleImpl* p) { Release(p, releasedInNotify); });
            m_list.push_back(handle.get());
            CountChangeNotify();
            return handle;
        }

        // Calls every subscribed function with the value. The subscribers
        // before the last one get copies of it; the last one gets the value
        // itself (a text of megabytes with a single subscriber is not copied
        // at all).
        void NotifyAll(T value) const
        {
            Walk([this, &value](HandleImpl* p) {
                if (p == LastSubscriber()) p->Notify(std::move(value));
                else p->Notify(value);
            });
        }

        // The read-only walk on which NotifyAll and the destructor rest.
        void ForeachItem(const boost::function<void (HandleImpl*)>& visit) const
        {
            Walk(visit);
        }

        // Calls the count-change callback, when set, with the number of
        // subscriptions.
        void CountChangeNotify()
        {
            if (!m_countChange) return;

            int count = 0;
            {
                typename TStrategy::Locker lock(m_strategy);
                count = int(std::count_if(m_list.begin(), m_list.end(),
                                          [](const HandleImpl* p) { return p != nullptr; }));
            }
            m_countChange(count);
        }

    private:
        template<class TVisit>
        void Walk(const TVisit& visit) const
        {
            typename TStrategy::Locker lock(m_strategy);
            ESS_ASSERT(!m_readOnlyMode);

            m_readOnlyMode = true;
            FuncRAII leave([this] { LeaveReadOnlyMode(); });

            // The list cannot grow or shrink while read-only; a subscription
            // released meanwhile (with a flag) is only nulled.
            const auto end = m_list.end();
            for (auto i = m_list.begin(); i != end; ++i)
                if (*i != nullptr) visit(*i);
        }

        // Asked anew for each subscriber: one notified before may have
        // released those after it (entries are only nulled while read-only).
        HandleImpl* LastSubscriber() const
        {
            const auto last = std::find_if(m_list.rbegin(), m_list.rend(), [](HandleImpl* p) { return p != nullptr; });
            return last == m_list.rend() ? nullptr : *last;
        }

        void LeaveReadOnlyMode() const
        {
            if (m_hasDeadEntries)
            {
                m_list.erase(std::remove(m_list.begin(), m_list.end(), nullptr), m_list.end());
                m_hasDeadEntries = false;
            }
            m_readOnlyMode = false;
        }

        static std::size_t RemoveAllByValue(std::vector<HandleImpl*>& list, HandleImpl* p)
        {
            const auto newEnd = std::remove(list.begin(), list.end(), p);
            const std::size_t removed = std::size_t(list.end() - newEnd);
            list.erase(newEnd, list.end());
            return removed;
        }

        void Release(HandleImpl* p, bool* releasedInNotify)
        {
            typename TStrategy::Locker lock(m_strategy);
            if (m_readOnlyMode)
            {
                if (releasedInNotify == nullptr)
                {
                    ESS_HALT(L"Read only mode");
                }
                *releasedInNotify = true;
                std::replace(m_list.begin(), m_list.end(), p, static_cast<HandleImpl*>(nullptr));
                m_hasDeadEntries = true;
                return;
            }

            ESS_ASSERT(RemoveAllByValue( m_list, p ) == 1);
            CountChangeNotify();
        }

        mutable TStrategy m_strategy;
        // Not owned: each entry belongs to the handles given out for it.
        mutable std::vector<HandleImpl*> m_list;
        CountChangeFn m_countChange;
        mutable bool m_readOnlyMode;
        mutable bool m_hasDeadEntries;
    };
}
