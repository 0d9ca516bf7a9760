#pragma once
// The owner's side of cross-thread references.
//
//  - Utils::CrossThreadSpecStream: an empty tag; `CrossThreadSpecStream() <<
//    owner` gives the owner's posting function (Utils::CtRefImpl::PutMsgFn),
//    which queues a function on the owner's thread. Message objects and I/O
//    contexts provide one each.
//  - Utils::CtRefImpl::IHost: what a reference needs of its host.
//  - Utils::CtRefImpl::HostBody: the host's shared state. It lives as long
//    as the host or any reference made by it; every operation but AliveSafe
//    runs under its recursive lock, and the posting function runs under it
//    too, so nothing is posted once Destroy has cleared it.

#include "Platform/PlatformMutex.h"
#include "Platform/PlatformThread.h"
#include "Utils/AnyValueHolder.h"
#include "Utils/IBasicInterface.h"
#include "Utils/LockGuard.h"

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>

#include <vector>

namespace Utils
{
    struct CrossThreadSpecStream
    {
    };

    namespace CtRefImpl
    {
        using PutMsgFn = boost::function<void(const boost::function<void()>&)>;

        // A subscription to the host's destruction, owned by its parent.
        struct HostLifeTracking
        {
            IBasicInterface* parent;
            boost::function<void(const AnyValueHolder&)> fn;
        };

        class IHost : public IBasicInterface
        {
        public:
            // Queues f on the owner's thread; false once the host is destroyed.
            virtual bool PutMsg(const boost::function<void()>& f) = 0;
            virtual bool Alive() = 0;
            // Without the lock; on the host's thread only.
            virtual bool AliveSafe() = 0;
            virtual LockGuard GetLock() = 0;
            virtual AnyValueHolder DestroyResult() = 0;
            virtual void Add(const HostLifeTracking& tracking) = 0;
            virtual void RemoveByParent(IBasicInterface* parent) = 0;
        };

        class HostBody : public IHost, boost::noncopyable
        {
        public:
            // Records the calling thread as the host's thread; fatal "fn" for
            // an empty posting function.
            explicit HostBody(const PutMsgFn& fn);
            // Fatal "!m_fn" while alive, "m_notifyList.empty()" with
            // subscribers left.
            ~HostBody() override;

            // Fatal "f" for an empty function.
            bool PutMsg(const boost::function<void()>& f) override;
            bool Alive() override;
            // Fatal "m_threadId == Thread::GetCurrentThreadID()" elsewhere.
            bool AliveSafe() override;
            LockGuard GetLock() override;
            // Fatal "!Alive()" while alive.
            AnyValueHolder DestroyResult() override;
            // After the destruction the subscription is called at once.
            void Add(const HostLifeTracking& tracking) override;
            // Fatal "pParent" for null.
            void RemoveByParent(IBasicInterface* pParent) override;

            // On the host's thread, once: clears the posting function, keeps
            // the result and tells every subscriber.
            void Destroy(const AnyValueHolder& result);

        private:
            void AssertHostThread() const;

            Platform::MutexRecursive m_mutex;
            PutMsgFn m_fn;
            std::vector<HostLifeTracking> m_notifyList;
            const Platform::Thread::ThreadID m_threadId;
            AnyValueHolder m_destroyResult;
        };
    }
}
