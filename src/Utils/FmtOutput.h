#pragma once
// Utils::FmtOutput: a text sink that formats a "{}" pattern with fmt and
// hands the text to its virtual Output. Utils::FmtCout writes every text as
// one line to the wide console stream, and Utils::g_fmtCout is the one
// process-wide console sink. Console writes are not locked here: callers that
// print from several threads keep their own order.
//
// Also here: Utils::GetLocale<T>(), the locale currently imbued in the narrow
// (char) or wide (wchar_t) console output stream; formatting of dates and
// times takes its locale from there.

#include "ESS/ErrorsSubsystem.h"

#include <boost/noncopyable.hpp>
#include <fmt/format.h>

#include <locale>
#include <string>
#include <utility>

namespace Utils
{
    class FmtOutput : boost::noncopyable
    {
    public:
        virtual void Output(const std::string& text) = 0;
        virtual void Output(const std::wstring& text) = 0;
        virtual ~FmtOutput() = default;

        // Formats pVal (not null) with args by fmt's rules and outputs the
        // narrow text; a bad pattern throws fmt::format_error.
        template<class... TArgs>
        void Add(const char* pVal, TArgs&&... args)
        {
            ESS_ASSERT(pVal);
            Output(fmt::format(fmt::runtime(pVal), std::forward<TArgs>(args)...));
        }

    protected:
        constexpr FmtOutput() = default;
    };

    class FmtCout : public FmtOutput
    {
    public:
        constexpr FmtCout() = default;

        // Converted from the system locale's encoding, then written as below.
        void Output(const std::string& text) override;

        // The text, a line feed and a flush on std::wcout.
        void Output(const std::wstring& text) override;
    };

    // Constant-initialised, so it is usable from any static initialiser.
    inline FmtCout g_fmtCout;

    template<class T>
    std::locale GetLocale();

    template<>
    std::locale GetLocale<char>();

    template<>
    std::locale GetLocale<wchar_t>();
}
