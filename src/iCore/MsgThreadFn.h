#pragma once
// Running a plain function on a message thread without binding any object of
// the caller's to that thread:
//  - MsgThreadFn: posts fn; returns at once (any thread while it runs);
//  - MsgThreadFnDelayed: runs fn once after delayMs (on the thread itself);
//  - MsgThreadFnBlocked: runs fn and waits until it has run (any thread;
//    inline on the thread itself). When the thread stops before reaching
//    it, the caller is released with the thread's PutMsg exception;
//  - MsgThreadFnStrong: fn runs exactly once, even when its message is
//    discarded (any thread while it runs).
// A function posted to a thread that stops first does not run (except the
// strong form); a failed post throws the thread's PutMsg exception.

#include <boost/function.hpp>

namespace iCore
{
    class MsgThread;

    // Fatal "fn" for an empty function.
    void MsgThreadFn(MsgThread& thread, const boost::function<void()>& fn);
    // Fatal "fn && delayMs > 0" for an empty function or a delay below 1.
    void MsgThreadFnDelayed(MsgThread& thread, const boost::function<void()>& fn, int delayMs);
    // Fatal "fn" for an empty function.
    void MsgThreadFnBlocked(MsgThread& thread, const boost::function<void()>& fn);
    void MsgThreadFnStrong(MsgThread& thread, const boost::function<void()>& fn);
}
