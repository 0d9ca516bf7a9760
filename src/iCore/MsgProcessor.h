#pragma once
// iCore::MsgProcessor: runs one message at a time for a message thread or a
// pool worker. It owns the message while it runs, deletes it on every way
// out, and lets error hooks decide about an exception the message throws:
// one hook that sets `handled` swallows it, otherwise it travels on to the
// thread body, which ends the process.
//
// A processor belongs to one thread: only that thread runs messages through
// it and reads its current message. A message thread's processor also keeps
// the thread's watchdog mark (iCore::TimerThreadUser): set before the message
// runs, cleared before it is deleted. Hooks are added before work that may
// throw is posted (the hook list has no lock).

#include "Utils/IBasicInterface.h"
#include "Utils/SafeRef.h"

#include <boost/shared_ptr.hpp>

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace iCore
{
    class MsgBase;
    class TimerThreadUser;

    // Implemented by guarded-reference servers; called on the processing
    // thread with the exception and the message that threw it.
    class IMsgProcessorErrorHook : public Utils::IBasicInterface
    {
    public:
        virtual void OnMsgException(const std::exception& e, MsgBase* msg, bool& handled) = 0;
    };

    // An observer of message processing; the system has none. A thread that
    // owns one adds its text to the monitor report.
    class IMsgProcessorProfiler : public Utils::IBasicInterface
    {
    public:
        virtual void OnMsgBegin(boost::shared_ptr<MsgBase>& current) = 0;
        virtual void OnMsgEnd(boost::shared_ptr<MsgBase>& current) = 0;
        virtual void GetProfilerInfo(std::string& info) = 0;
    };

    class MsgProcessor
    {
    public:
        // watch: the mark of the thread's watchdog; null for a pool worker.
        explicit MsgProcessor(TimerThreadUser* watch = nullptr) : m_watch(watch) {}
        MsgProcessor(const MsgProcessor&) = delete;
        MsgProcessor& operator=(const MsgProcessor&) = delete;

        // Runs msg and deletes it; takes ownership. Fatal "pT != 0" for null,
        // and fatal (empty text) when called from inside a running message.
        void DoProcessMsg(MsgBase* msg);
        void DoProcessMsg(std::unique_ptr<MsgBase> msg);

        // Fatal "!hook.IsEmpty()" for an empty reference.
        void AddErrorHook(Utils::SafeRef<IMsgProcessorErrorHook> hook);

        // The message being run; null between messages.
        MsgBase* CurrentMsg() const { return m_current.get(); }

    private:
        void ExecuteMsgWithHook(MsgBase* msg);

        TimerThreadUser* const m_watch;
        std::vector<Utils::SafeRef<IMsgProcessorErrorHook>> m_hooks;
        std::unique_ptr<MsgBase> m_current;
    };
}
