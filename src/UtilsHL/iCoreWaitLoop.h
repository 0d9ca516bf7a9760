#pragma once
// UtilsHL::iCoreWaitLoop: lets a message-thread object react to events
// outside the program (the parent process's end, a key press). Each wait item
// runs on a waiter thread of its own (Utils::AsyncWaitable); its end is
// delivered back onto the wait loop's message thread through a cross-thread
// reference, logged, handed to the callback and, when so configured, breaks
// that message thread. The owner may raise an event itself (Event).
//
// Made, used and destroyed on its message thread by its owner. Destruction
// first cuts the delivery, so a waiter that completes meanwhile reports
// nothing, then stops and joins the waiters.

#include "Platform/PlatformWaitable.h"
#include "Utils/CrossThreadRef.h"
#include "Utils/VirtDestroyList.h"
#include "UtilsHL/WaitEventType.h"
#include "iCore/CrossThreadRef.h"
#include "iCore/MsgObject.h"

#include <boost/function.hpp>

#include <memory>
#include <string>
#include <vector>

namespace UtilsHL
{
    // What the owner asks to wait for.
    struct WaitItems
    {
        bool parent = false;
        bool keyboard = false;
        // A named mutex cannot be waited for on a waiter thread: a non-empty
        // name is logged and not waited for.
        std::string name;
    };

    struct WaitItem
    {
        WaitEventType type;
        std::unique_ptr<Platform::IBreakingWaitable> m_wait;
    };

    using WaitItemsList = std::vector<WaitItem>;

    struct WaitParams
    {
        boost::function<void(const std::string&)> log;
        // Break the wait loop's message thread after an event.
        bool breakThread = false;
        // May be empty.
        boost::function<void(const WaitEventType&)> callback;
    };

    // The waitables asked for: the parent first, then the keyboard. A
    // waitable that cannot be made throws ESS::Exception with the platform's
    // error text; nothing is then returned.
    WaitItemsList GetWaitItems(const WaitItems& items);

    class iCoreWaitLoop : public iCore::MsgObject
    {
    public:
        // On the message thread that receives the events.
        explicit iCoreWaitLoop(const WaitParams& params);
        ~iCoreWaitLoop() override;

        // Starts one waiter per item, taking the waitables over. Fatal
        // "item.m_wait != 0" for an item without a waitable.
        void Wait(WaitItemsList& items);

        // Logs the event, calls the callback, breaks the thread when asked.
        void Event(const WaitEventType& type);

    private:
        // Destroyed in reverse: the host first, the waiters last (newest
        // first).
        Utils::VirtDestroyList m_waiters;
        const boost::function<void(const std::string&)> m_log;
        const bool m_breakThread;
        const boost::function<void(const WaitEventType&)> m_callback;
        Utils::CtRefImpl::CrossThreadRefHostEx<true> m_host;
    };
}
