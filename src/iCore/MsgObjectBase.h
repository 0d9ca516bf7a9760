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
//
// Messages count their reference to the object in its Utils::SafeRefServer
// through a member of MsgObjectBase (MessageRefs), not through the object's
// own virtual tables: a timer makes its event's copy on the timer thread, and
// may do so while the owner's destructors, which rewrite those tables, have
// begun on the owner's thread (the timer stops in one of them). The member's
// table is written only by its own construction and destruction, which come
// before and after every message of the object.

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
        MsgObjectBase() : m_messageRefs(*this) {}
        MsgObjectBase(const MsgObjectBase&) = delete;
        MsgObjectBase& operator=(const MsgObjectBase&) = delete;

        virtual ITimerManager& GetTimerManager() = 0;
        virtual bool getDestroyRequested() const = 0;

        // Whether any message addressed to the object exists (queued, held
        // by a poster, or a timer's prototype event). Without one, a
        // destroyed object's clean-up need not scan the queues.
        bool HasLiveMessages() const { return m_liveMessages.load() != 0; }

    private:
        friend class MsgBase;

        // Forwards to the object's server by a direct call; see the top.
        class MessageRefs final : public Utils::ISafeRefOwner
        {
        public:
            explicit MessageRefs(const Utils::SafeRefServer& server) : m_server(server) {}
            void IncSafeRef(Utils::BaseSafeRef* ref) const override { m_server.Utils::SafeRefServer::IncSafeRef(ref); }
            void DecSafeRef(Utils::BaseSafeRef* ref) const override { m_server.Utils::SafeRefServer::DecSafeRef(ref); }

        private:
            const Utils::SafeRefServer& m_server;
        };

        std::atomic<int> m_liveMessages{0};
        const MessageRefs m_messageRefs;
    };
}
