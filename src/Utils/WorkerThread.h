#pragma once
// Utils::IWorkerThread: a thread that runs queued functions one at a time, in
// the order queued. Exec and ExecSync may be called from any thread. The
// owner destroys it: everything queued before the destruction still runs,
// then the thread ends.
//
// Utils::ExecOnBackgroundThread queues a function on the one process-wide
// worker "UtilsBackThread", made on first use and never destroyed.

#include "Platform/PlatformTypes.h"
#include "Utils/IBasicInterface.h"

#include <boost/function.hpp>

#include <memory>
#include <string>

namespace Utils
{
    class IWorkerThread : public IVirtualDestroy
    {
    public:
        // Fatal "f" for an empty function.
        virtual void Exec(const boost::function<void()>& f) = 0;
        // On the worker itself f runs at once. Elsewhere the caller waits up
        // to ms (0xFFFFFFFF: no limit) for f to have run: false on time-out,
        // and f still runs later. Fatal "f" for an empty function.
        virtual bool ExecSync(const boost::function<void()>& f, Platform::dword ms) = 0;
    };

    // A running worker whose thread is named name + "/" + the creator's name.
    std::unique_ptr<IWorkerThread> CreateWorkerThread(const std::string& name);

    void ExecOnBackgroundThread(const boost::function<void()>& fn);
}
