#include "ESS/ErrorsSubsystem.h"

#include "Platform/PlatformExit.h"
#include "Platform/PlatformMutex.h"
#include "Platform/PlatformThread.h"
#include "Utils/ExceptionInfo.h"
#include "Utils/StringUtils.h"

#include <boost/assert.hpp>
#include <boost/current_function.hpp>

#include <algorithm>
#include <list>
#include <mutex>

// The fatal asserts of this file report fixed line numbers, so that their
// reports stay the same whatever is edited here.
#define ESS_ASSERT_AT_LINE(expr, line) ESS_ASSERT_AT(expr, BOOST_CURRENT_FUNCTION, line)

namespace ESS
{
    namespace
    {
        // The ESS mutex: serialises the hook list, every walk over it and the
        // whole of a fatal assert. Built on first use, so that an assert made
        // during another file's static initialisation finds it.
        Platform::MutexRecursive& EssMutex()
        {
            static Platform::MutexRecursive mutex;
            return mutex;
        }

        using EssLock = std::lock_guard<Platform::MutexRecursive>;

        // True while the calling thread runs the exception hooks. A fatal
        // assert raised inside a hook runs no hooks: the hook would fail
        // again on it, for ever.
        thread_local bool g_runningHooks = false;

        class RunningHooksScope
        {
        public:
            RunningHooksScope() : m_was(g_runningHooks) { g_runningHooks = true; }
            ~RunningHooksScope() { g_runningHooks = m_was; }

            RunningHooksScope(const RunningHooksScope&) = delete;
            RunningHooksScope& operator=(const RunningHooksScope&) = delete;

        private:
            const bool m_was;
        };

        // The registered hooks, newest first. Always used under the ESS mutex.
        class HooksList
        {
        public:
            void Add(ExceptionHook* hook)
            {
                const auto p = std::find(m_list.begin(), m_list.end(), hook);
                ESS_ASSERT_AT_LINE(p == m_list.end(), 237);
                m_list.push_front(hook);
            }

            void Remove(ExceptionHook* hook)
            {
                const auto p = std::find(m_list.begin(), m_list.end(), hook);
                ESS_ASSERT_AT_LINE(p != m_list.end(), 247);
                m_list.erase(p);
            }

            void Process(const BaseException* e)
            {
                const RunningHooksScope running;
                try
                {
                    // A hook may unregister itself while it runs.
                    for (auto i = m_list.begin(); i != m_list.end();)
                    {
                        ExceptionHook* hook = *i++;
                        hook->Hook(e);
                    }
                }
                catch (const BreakHookChain&)
                {
                }
                catch (const HookRethrow&)
                {
                    throw;
                }
                catch (const std::exception& ex)
                {
                    Abort(&ex);
                }
                catch (...)
                {
                    Abort(nullptr);
                }
            }

        private:
            // A hook threw something it must not. The report of that runs no
            // hooks: the failing hook would fail again on it, for ever.
            static void Abort(const std::exception* ex)
            {
                std::string text = "Exception in exception hook, aborted";
                if (ex != nullptr)
                {
                    text += "\n";
                    text += ex->what();
                }
                DoAssert(ToWide(text),
                         CppLocation(__FILE__, "void ESS::HooksList::Abort(const std::exception *)", 228),
                         false);
            }

            std::list<ExceptionHook*> m_list;
        };

        // Created by the first registration and never freed: hooks that live
        // in static storage unregister during the process's exit.
        HooksList* pHooksList = nullptr;
    }

    std::wstring ToWide(const std::string& text)
    {
        return Utils::LocaleStringToUnicode(text);
    }

    ExceptionHook::~ExceptionHook()
    {
        UnregisterHook(this);
    }

    void RegisterHook(ExceptionHook* pHook)
    {
        EssLock lock(EssMutex());
        if (pHooksList == nullptr)
        {
            pHooksList = new HooksList();
        }
        ESS_ASSERT_AT_LINE(pHook, 308);
        pHooksList->Add(pHook);
    }

    void UnregisterHook(ExceptionHook* pHook)
    {
        EssLock lock(EssMutex());
        ESS_ASSERT_AT_LINE(pHooksList, 316);
        ESS_ASSERT_AT_LINE(pHook, 317);
        pHooksList->Remove(pHook);
    }

    void ProcessHook(const BaseException* pE)
    {
        EssLock lock(EssMutex());
        ESS_ASSERT_AT_LINE(pE, 325);
        if (pHooksList != nullptr)
        {
            pHooksList->Process(pE);
        }
    }

    bool DoAssert(const std::wstring& msg, const CppLocation& location, bool runHooks)
    {
        Assertion assertion(msg, location);
        // Held to the end: one failure report at a time, and it is the first.
        EssLock lock(EssMutex());
        SetExceptionStackTrace(assertion);
        if (runHooks && !g_runningHooks)
        {
            ProcessHook(&assertion);
        }
        Platform::ExitWithMessage(assertion.WhatMsg(), msg, nullptr);
    }

    void HaltOnUnexpected(const Utils::ExceptionInfo& info, const std::wstring& where)
    {
        std::wstring text = L"Halt on unexpected exception";
        if (!where.empty())
        {
            text += L" at location " + where;
        }
        text += L"\n" + info.ToString() + L"\n";
        DoAssert(text,
                 CppLocation(__FILE__,
                             "void ESS::HaltOnUnexpected(const Utils::ExceptionInfo &, const std::wstring &)", 393),
                 true);
    }

    std::string CurrentThreadInfo()
    {
        const std::string name = Platform::Thread::GetCurrentThreadName();
        const std::string id = Platform::Thread::ThreadIdToStr(Platform::GetCurrentThreadID());
        return name.empty() ? id : name + " (" + id + ")";
    }
}

namespace boost
{
    // Every BOOST_ASSERT of the program and of the Boost code compiled into it.
    void assertion_failed(const char* expr, const char* function, const char* file, long line)
    {
        ESS::DoAssert(ESS::ToWide(expr), ESS::CppLocation(file, function, static_cast<int>(line)), true);
    }

    // A failed BOOST_ASSERT_MSG is ignored.
    void assertion_failed_msg(const char*, const char*, const char*, const char*, long)
    {
    }

    // A call of an empty boost::function.
    template<>
    void throw_exception<bad_function_call>(const bad_function_call&)
    {
        ESS::DoAssert(ESS::ToWide("boost::bad_function_call"),
                      ESS::CppLocation(__FILE__, "void boost::throw_exception_hook(const std::exception &)", 87),
                      true);
    }
}
