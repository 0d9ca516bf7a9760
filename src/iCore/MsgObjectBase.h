#pragma once
// iCore::IMsgObject and iCore::MsgObjectBase: the interfaces through which
// messages and timers reach a message object without knowing its class.
// MsgObjectBase joins the check signature (first base) with three shared
// virtual bases, so that an object deriving from iCore::MsgObject and from
// further interfaces has one guarded-reference counter, one IMsgObject and
// one IVirtualDestroy. The object itself is iCore::MsgObject.
//
// PutMsgInQueue, IsYourThread, getDestroyRequested and HasLiveMessages may
// be called from any thread; GetTimerManager hands out the process-wide timer
// thread.

#include "Utils/IBasicInterface.h"
#include "Utils/SafeRef.h"
#include "iCore/ICheckObject.h"

#include <atomic>

namespace iCore
{
    class ITimerManager;
    class MsgBase;
    class MsgThread;

    class IMsgObject : public Utils::IBasicInterface
    {
    public:
        // Posts msg to the object's thread; throws ESS::Exception when the
        // object's destruction has begun (the message then stays with the
        // caller) or the thread is not running.
        virtual void PutMsgInQueue(MsgBase* msg) = 0;
        // Whether `thread` is the object's thread.
        virtual bool IsYourThread(MsgThread& thread) const = 0;
    };

    class MsgObjectBase : public ICheckObject,
                          public virtual Utils::IVirtualDestroy,
                          public virtual IMsgObject,
                          public virtual Utils::SafeRefServer
    {
    public:
        virtual ITimerManager& GetTimerManager() = 0;
        virtual bool getDestroyRequested() const = 0;

        // Whether any message addressed to the object exists (queued, held
        // by a poster, or a timer's prototype event). Without one, a
        // destroyed object's clean-up need not scan the queues.
        bool HasLiveMessages() const { return m_liveMessages.load() != 0; }

    private:
        friend class MsgBase;
        std::atomic<int> m_liveMessages{0};
    };
}
