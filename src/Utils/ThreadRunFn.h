#pragma once
// Plain threads for work that does not live on a message thread.
//
//  - CreateThreadRunFn: runs fn on a new named thread and returns once the
//    thread runs; the returned owner joins the thread when destroyed.
//    onExit (may be empty) runs on the new thread after fn, also when fn
//    throws (the exception then halts the process).
//  - RunWithTimeout: runs fn on the calling thread while a watcher thread
//    calls onError (on the watcher) if fn has not returned within timeoutMs.
//    fn is never interrupted; the call returns when fn has returned and the
//    watcher has ended.

#include "Utils/IBasicInterface.h"

#include <boost/function.hpp>

#include <memory>
#include <string>

namespace Utils
{
    // The thread is named name (empty: "ThreadRunFn") + "/" + the creator's
    // name. Fatal "fn" for an empty function.
    std::unique_ptr<IVirtualDestroy> CreateThreadRunFn(const boost::function<void()>& fn,
                                                       const std::string& name = std::string(),
                                                       const boost::function<void()>& onExit = boost::function<void()>());

    // A time-out of 0 or below lets the watcher try once without waiting.
    // Fatal "fn" for an empty function, "onError" when the time-out passes
    // without an error function.
    void RunWithTimeout(const boost::function<void()>& fn, int timeoutMs, const boost::function<void()>& onError);
}
