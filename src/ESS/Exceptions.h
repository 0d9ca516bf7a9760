#pragma once
// The system's exception tree and the throw functions.
//
//  - ESS::Exception: base of every recoverable module exception; a module
//    declares its own error as
//      class Error : public ESS::Exception { public: using ESS::Exception::Exception; };
//  - ESS::Assertion: the report object of a fatal assert; never thrown.
//  - ESS::NoReturnException: thrown directly (no trace, no hooks) where control
//    must not arrive.
//  - ESS::TutException: failed self-test checks.
//  - ESS::HookRethrow / ESS::BreakHookChain: thrown by exception hooks.
//  - ESS::BaseExceptionT<T>: an exception carrying a typed value.
//
// The throw functions build the exception on the stack, record its stack
// trace, offer it to the exception hooks (newest first, under the ESS mutex)
// and throw a copy; a hook's ESS::HookRethrow leaves in its place. They are
// declared to return bool for use in expressions, and never return. Any
// thread.

#include "ESS/BaseException.h"
#include "ESS/CppLocation.h"
#include "ESS/EssExceptionStackTrace.h"
#include "ESS/ExceptionHook.h"
#include "ESS/ExceptionTraits.h"

#include <boost/any.hpp>

#include <string>

namespace ESS
{
    class Exception : public BaseException
    {
    public:
        using BaseException::BaseException;
    };

    class Assertion : public BaseException
    {
    public:
        using BaseException::BaseException;
    };

    class NoReturnException : public BaseException
    {
    public:
        using BaseException::BaseException;
    };

    class TutException : public BaseException
    {
    public:
        using BaseException::BaseException;
    };

    class HookRethrow : public Exception
    {
    public:
        using Exception::Exception;
    };

    class BreakHookChain : public Exception
    {
    public:
        using Exception::Exception;
    };

    template<class T>
    class BaseExceptionT : public Exception
    {
    public:
        BaseExceptionT(const std::wstring& msg, const CppLocation& location, const T& value)
            : Exception(msg, location), m_value(value)
        {
        }

        const T& Value() const { return m_value; }

    private:
        T m_value;
    };

    // Records e's stack trace, runs the hooks on it and throws a copy of it.
    template<class T>
    [[noreturn]] bool RaiseException(T& e)
    {
        SetExceptionStackTrace(e);
        ProcessHook(&e);
        throw e;
    }

    template<class T>
    [[noreturn]] bool DoException(const std::wstring& msg, const CppLocation& location)
    {
        T e(msg, location);
        RaiseException(e);
    }

    // Note the argument order: location first.
    template<class T>
    [[noreturn]] bool DoExceptionPayload(const CppLocation& location, const std::wstring& msg,
                                         const boost::any& payload)
    {
        T e(msg, location, payload);
        RaiseException(e);
    }

    // T derives from ESS::BaseExceptionT<P>.
    template<class T, class P>
    [[noreturn]] bool DoExceptionEx(const std::wstring& msg, const CppLocation& location, const P& value)
    {
        T e(msg, location, value);
        RaiseException(e);
    }
}
