#pragma once
// ESS::ExceptionHook: an observer that sees every exception offered by the
// throw functions and every fatal assert, before it is thrown or reported.
// Its owner registers it with ESS::RegisterHook right after construction; the
// destructor unregisters it, so a hook must stay registered for its whole
// life. Hooks run one at a time under the ESS mutex, newest first, on the
// throwing thread.
//
// Inside Hook, throwing ESS::BreakHookChain skips the remaining hooks, and
// throwing ESS::HookRethrow (or a subclass) makes that exception leave the
// throw site instead; anything else a hook throws is a fatal assert.

#include <boost/noncopyable.hpp>

namespace ESS
{
    class BaseException;

    class ExceptionHook : boost::noncopyable
    {
    public:
        virtual ~ExceptionHook();
        virtual void Hook(const BaseException* e) = 0;
    };

    // Adds hook in front of the list; a null or already registered hook is
    // fatal. Any thread.
    void RegisterHook(ExceptionHook* hook);

    // Removes hook; a null hook, or one that is not registered, is fatal.
    void UnregisterHook(ExceptionHook* hook);

    // Runs the registered hooks on e (not null), newest first.
    void ProcessHook(const BaseException* e);
}
