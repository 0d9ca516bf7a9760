#pragma once
// ESS::AssertElse: a check whose failure the caller may survive. The caller
// tests its condition; when it fails, it reports through Process and, since
// Process returns false whenever it returns, takes its fallback path:
//
//     if (index >= size && !ESS::AssertElse::Process("index < size", ESS_HERE,
//                                                    "bad index {} for size {}", index, size))
//     {
//         ESS_THROW(ESS::Exception, L"bad index");
//     }
//
// Whether a failed check is fatal is decided by one process-wide hook. The
// default hook makes every failed check a fatal assert. A hook installed once
// with SetHook may instead disable the asserts and ask, per location, for
// the report text with the stack trace; the caller then goes on.
//
// The information text is made only when a report is built. Narrow texts
// (the expression, the location, a narrow information text) are widened
// byte by byte. An exception inside a check (a format that does not fit its
// arguments, a hook that throws) ends the process through the
// unexpected-exception halt.
//
// Checks run on any thread; the installed hook must be safe on any thread.
// SetHook belongs to the start-up, before any check runs; the hook it takes
// is owned by the caller and must live for the rest of the process.

#include "ESS/CppLocation.h"
#include "Utils/IBasicInterface.h"

#include <boost/function.hpp>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <string>
#include <string_view>

namespace ESS
{
    class AssertElse
    {
    public:
        class IHook : public Utils::IBasicInterface
        {
        public:
            // True makes a failed check a fatal assert.
            virtual bool EnableAssertions() = 0;
            // Asked only when assertions are disabled: true asks for the
            // report text of the check at location.
            virtual bool NeedInformation(const CppLocation& location) = 0;
            // The report text, with "; stack:" and the stack trace.
            virtual void PutInformation(const std::wstring& text) = 0;
        };

        using InfoFn = boost::function<std::wstring ()>;

        // The installed hook, else the default one.
        static IHook& GetHook();
        // Installs hook for the rest of the process; a second installation is
        // fatal.
        static void SetHook(IHook& hook);

        // A failed check with a fixed information text (no formatting).
        static bool Process(const char* expr, const CppLocation& location, std::string_view text)
        {
            return DoProcess(expr, location, [text] { return ToStr(std::string(text)); });
        }

        static bool Process(const char* expr, const CppLocation& location, std::wstring_view text)
        {
            return DoProcess(expr, location, [text] { return std::wstring(text); });
        }

        // A failed check whose information is a "{}" format and its arguments.
        template<class TArg, class... TArgs>
        static bool Process(const char* expr, const CppLocation& location, std::string_view format,
                            const TArg& arg, const TArgs&... args)
        {
            return DoProcess(expr, location, [&] { return ToStr(fmt::format(fmt::runtime(format), arg, args...)); });
        }

        template<class TArg, class... TArgs>
        static bool Process(const char* expr, const CppLocation& location, std::wstring_view format,
                            const TArg& arg, const TArgs&... args)
        {
            return DoProcess(expr, location, [&] { return fmt::format(fmt::runtime(format), arg, args...); });
        }

        // Reports through the hook; false whenever it returns.
        static bool DoProcess(const char* expr, const CppLocation& location, const InfoFn& info);
        static bool DoProcessImpl(const char* expr, const CppLocation& location, const InfoFn& info);

        // A narrow text widened byte by byte.
        static std::wstring ToStr(const std::string& text);
    };
}
