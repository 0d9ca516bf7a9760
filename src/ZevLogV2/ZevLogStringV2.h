#pragma once
// Text helpers of the log tree.
//  - ZevLogV2::StringToWString: a narrow text decoded with the codec of the
//    process locale; it is Utils::LocaleStringToUnicode.
//  - ZevLogV2::FormatDetails::TryFormat: "{}" formatting of a run-time format
//    with fmt, narrow or wide. A wide format takes narrow text arguments too,
//    widened byte by byte (no locale conversion: only ASCII passes
//    unchanged). A format that does not fit its arguments gives false.
// Pure functions; any thread.

#include "Utils/WidenBytes.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <exception>
#include <string>
#include <string_view>
#include <type_traits>

namespace ZevLogV2
{
    std::wstring StringToWString(const std::string& text);
    std::wstring StringToWString(const char* text);

    // StringToWString(text) appended to out.
    void AppendAsWString(const std::string& text, std::wstring& out);

    namespace FormatDetails
    {
        inline std::wstring ToWide(const std::string& text) { return StringToWString(text); }
        inline const std::wstring& ToWide(const std::wstring& text) { return text; }

        // Narrow text arguments of a wide format, widened; anything else as it is.
        template<class T>
        decltype(auto) WideArg(const T& value)
        {
            if constexpr (std::is_convertible_v<const T&, std::string_view>)
            {
                if constexpr (std::is_pointer_v<T>)
                {
                    if (value == nullptr) throw fmt::format_error("string pointer is null");
                }
                const std::string_view text(value);
                return Utils::WidenBytes(std::string(text.data(), text.size()));
            }
            else
            {
                return (value);
            }
        }

        template<class... TArgs>
        bool TryFormat(std::string& out, const char* format, const TArgs&... args)
        {
            try
            {
                out = fmt::vformat(fmt::string_view(format), fmt::make_format_args(args...));
                return true;
            }
            catch (const std::exception&)
            {
                return false;
            }
        }

        template<class... TArgs>
        bool TryFormat(std::wstring& out, const wchar_t* format, const TArgs&... args)
        {
            try
            {
                out = fmt::vformat(fmt::wstring_view(format), fmt::make_wformat_args(WideArg(args)...));
                return true;
            }
            catch (const std::exception&)
            {
                return false;
            }
        }
    }
}
