#include "iCore/AsyncTasker.h"

#include <memory>

namespace iCore
{
    AsyncTasker::DtorExec::~DtorExec()
    {
        if (m_armed)
        {
            m_fn();
        }
    }

    void AsyncTasker::Execute(boost::shared_ptr<MsgThread::AsyncTask> task)
    {
        PutMsg(this, &AsyncTasker::DoExecute, std::move(task), false);
    }

    void AsyncTasker::DoExecute(const boost::shared_ptr<MsgThread::AsyncTask>& task)
    {
        task->Execute();
    }

    void AsyncTasker::ExecStrong(const boost::function<void()>& fn)
    {
        auto exec = std::make_unique<DtorExec>(fn);
        DtorExec* const armed = exec.get();
        // The message owns the DtorExec: its deletion, run or discarded,
        // calls fn on the thread.
        std::unique_ptr<MsgBase> msg(CreateMsg(this, &AsyncTasker::ExecStrongImpl, exec.release(), false));
        const ModuleKey key;
        CondAssertNotDestroyReq(false, key);
        CondAssertNotDestroyed(false, key);
        try
        {
            getMsgThread().PutMsg(msg, key);
        }
        catch (...)
        {
            // Freeing the message here must not run fn on this thread.
            armed->Disarm();
            throw;
        }
    }

    void AsyncTasker::ExecStrongImpl(DtorExec*)
    {
    }
}
