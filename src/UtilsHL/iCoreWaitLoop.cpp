/*
 * Turns the requested wait items into platform waitables and runs them on waiters whose completion
 * comes back as a call to Event. GetWaitItems builds the list, Wait consumes it, and Event logs,
 * notifies and optionally breaks the message thread. The callbacks go through m_host, which ties
 * their delivery to the lifetime of the loop.
 */
#include "UtilsHL/iCoreWaitLoop.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/AsyncPlatformWaitable.h"
#include "Utils/Concater.h"
#include "Utils/DebugLogFile.h"

#include <boost/bind/bind.hpp>

#include <fmt/format.h>

namespace UtilsHL
{
    namespace
    {
        // A waiter thread's poll for waitables that cannot be broken.
        constexpr int PollIntervalMs = 300;

        void Append(WaitItemsList& list, WaitEventType type, Platform::WaitableResult made)
        {
            // The list belongs to GetWaitItems, so this throw also releases the waitables already
            // made.
            if (!made.waitable)
            {
                ESS_THROW(ESS::Exception, made.error);
            }
            list.push_back(WaitItem{type, std::move(made.waitable)});
        }
    }

    WaitItemsList GetWaitItems(const WaitItems& items)
    {
        WaitItemsList list;
        if (items.parent)
        {
            Append(list, WaitEventType::Parent, Platform::WaitableParentProcess());
        }
        if (items.keyboard)
        {
            Append(list, WaitEventType::Keyboard, Platform::WaitableKeyboard());
        }
        if (!items.name.empty())
        {
            Utils::DebugLogFile::Write("iCoreWaitLoop: named mutex '" + items.name + "' is not waited for", true);
        }
        return list;
    }

    iCoreWaitLoop::iCoreWaitLoop(const WaitParams& params)
        : iCore::MsgObject(OwnedByCreator), m_log(params.log), m_breakThread(params.breakThread),
          m_callback(params.callback), m_host(*this)
    {
    }

    iCoreWaitLoop::~iCoreWaitLoop() = default;

    void iCoreWaitLoop::Wait(WaitItemsList& items)
    {
        const std::string names =
            Utils::ConcatenateElements(items, [](const WaitItem& item) { return std::string(item.type.ToString()); });
        m_log(fmt::format("Start waiting iCoreWaitLoop, breakThread '{}' callback '{}', Items: {}", m_breakThread,
                          m_callback ? "not empty" : "empty", names));

        // The waitables are moved out, so the caller's items keep their type but hold null
        // afterwards; passing the same list again would hit the assertion below.
        for (WaitItem& item : items)
        {
            // bind stores a copy of the type, so the event does not depend on the caller's list
            // still existing when the wait ends.
            const boost::function<void()> event = boost::bind(&iCoreWaitLoop::Event, this, item.type);
            ESS_ASSERT(item.m_wait != 0);
            m_waiters.Add(Utils::AsyncWaitable(std::move(item.m_wait),
                                               Utils::AsyncWaitableSetup{m_host.MakeRef(event), false,
                                                                         PollIntervalMs, std::string()}));
        }
    }

    void iCoreWaitLoop::Event(const WaitEventType& type)
    {
        m_log(fmt::format("Break by '{}' event", type.ToString()));
        // The callback runs before the break, so it can still act while the message thread has not
        // been told to stop. Nothing records that an event has happened: a second one is logged
        // and handed on in the same way.
        if (m_callback)
        {
            m_callback(type);
        }
        if (m_breakThread)
        {
            getMsgThread().Break();
        }
    }
}
