/*
 * Carries a failed check from its caller to the process-wide hook. DoProcess wraps DoProcessImpl,
 * so that a std::exception from the hook or from building the information text ends in
 * HaltOnUnexpected. DoProcessImpl asks the hook what to do: a fatal assert, a quiet false, or a
 * report handed back to the hook followed by false.
 */
#include "ESS/EssAssertElse.h"

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformStackTrace.h"
#include "Utils/ExceptionInfo.h"
#include "Utils/WidenBytes.h"

#include <atomic>
#include <exception>

namespace
{
    using ESS::AssertElse;

    // Every failed check is a fatal assert; nothing else is asked of it.
    class DefaultHook : public AssertElse::IHook
    {
    public:
        // constexpr is what lets constinit accept the global object below.
        constexpr DefaultHook() = default;

        bool EnableAssertions() override { return true; }

        bool NeedInformation(const ESS::CppLocation&) override { return false; }

        void PutInformation(const std::wstring&) override
        {
            // DoProcessImpl does not get here with this hook, because EnableAssertions() returns
            // true and the fatal assert comes first.
            ESS::DoAssert(L"Unimplemented!",
                          ESS::CppLocation(__FILE__, "virtual void {anonymous}::DefaultHook::PutInformation("
                                                     "const std::wstring &)", 100),
                          true);
        }
    };

    // Constant-initialised, so it exists before any static initialiser of
    // the process runs a check.
    constinit DefaultHook g_defaultHook;
    AssertElse::IHook* const g_pDefaultHook = &g_defaultHook;

    // Set once at start-up; atomic so that checks on other threads read it
    // cleanly.
    std::atomic<AssertElse::IHook*> g_pHook{nullptr};
}

namespace ESS
{
    AssertElse::IHook& AssertElse::GetHook()
    {
        // Acquire pairs with the release store in SetHook: a thread that sees the pointer also
        // sees everything written to the hook object before it was installed.
        if (IHook* hook = g_pHook.load(std::memory_order_acquire)) return *hook;
        // This check goes straight to DoAssert and not through AssertElse, which would call
        // GetHook() again.
        ESS_ASSERT_AT(g_pDefaultHook, "static ESS::AssertElse::IHook &ESS::AssertElse::GetHook()", 117);
        return *g_pDefaultHook;
    }

    void AssertElse::SetHook(IHook& hook)
    {
        // Any earlier installation counts, even one of the same hook object.
        if (g_pHook.load() != nullptr)
        {
            DoAssert(L"g_pHook == 0 && \"you can set hook only once\"",
                     CppLocation(__FILE__, "static void ESS::AssertElse::SetHook(ESS::AssertElse::IHook &)", 124),
                     true);
        }
        g_pHook.store(&hook, std::memory_order_release);
    }

    bool AssertElse::DoProcess(const char* expr, const CppLocation& location, const InfoFn& info)
    {
        try
        {
            return DoProcessImpl(expr, location, info);
        }
        catch (const std::exception& e)
        {
            HaltOnUnexpected(Utils::ExceptionInfo(e), std::wstring());
        }
    }

    bool AssertElse::DoProcessImpl(const char* expr, const CppLocation& location, const InfoFn& info)
    {
        IHook& hook = GetHook();
        // Formatting waits until this lambda is called, so info() does not run for a check the
        // hook declines. A null expr becomes empty text, since a std::string cannot be built from
        // null. Example: Assertion 'i < n' failed at 'a.cpp:7 in f'; info 'bad index 9'.
        const auto report = [&] {
            return fmt::format(L"Assertion '{}' failed at '{}'; info '{}'", ToStr(expr ? expr : ""),
                               ToStr(location.ToString()), info());
        };

        if (hook.EnableAssertions())
        {
            // The assert carries its own fixed location; where the check itself failed is told
            // only inside the message.
            DoAssert(report(),
                     CppLocation(__FILE__,
                                 "static bool ESS::AssertElse::DoProcessImpl(const char *, const ESS::CppLocation &, "
                                 "const boost::function<std::wstring ()> &)",
                                 112),
                     true);
        }
        if (!hook.NeedInformation(location)) return false;

        // The trace is taken here, on the thread that failed the check, while the caller's frames
        // are still on the stack.
        hook.PutInformation(report() + fmt::format(L"; stack:\n{}", ToStr(Platform::GetStackTrace())));
        return false;
    }

    std::wstring AssertElse::ToStr(const std::string& text)
    {
        return Utils::WidenBytes(text);
    }
}
