#pragma once
// iCore::AsyncTasker: the executor of asynchronous tasks and strong calls of
// one message thread. It is the thread's first object, made when the thread
// starts running and released at the end of its run; tasks reach it from any
// thread and run as its messages on the thread.

#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

namespace iCore
{
    class AsyncTasker : public MsgObject
    {
    public:
        // Runs its function when destroyed: on the thread, right after its
        // message ran or when the message is discarded unrun.
        class DtorExec
        {
        public:
            explicit DtorExec(const boost::function<void()>& fn) : m_fn(fn) {}
            ~DtorExec();
            DtorExec(const DtorExec&) = delete;
            DtorExec& operator=(const DtorExec&) = delete;

            // The function will not run (its post failed).
            void Disarm() { m_armed = false; }

        private:
            boost::function<void()> m_fn;
            bool m_armed = true;
        };

        explicit AsyncTasker(MsgThread& thread) : MsgObject(thread, OwnedByCreator) {}

        // Posts the task to the thread (fatal once the executor's destruction
        // has begun).
        void Execute(boost::shared_ptr<MsgThread::AsyncTask> task);
        // Posts a message owning a DtorExec of fn; when the post fails, fn
        // never runs and the exception reaches the caller.
        void ExecStrong(const boost::function<void()>& fn);

    private:
        void DoExecute(const boost::shared_ptr<MsgThread::AsyncTask>& task);
        void ExecStrongImpl(DtorExec* exec);
    };
}
