/*
 * Turns Boost error codes and exceptions into the wide texts and typed records that owners
 * receive. MakeWsError combines the two translations, the type from the code's number and the text
 * from JoinDescription, which both ToString overloads share.
 */
#include "ZevWebSock/WsError.h"

#include "Utils/StringUtils.h"

#include <fmt/xchar.h>

namespace ZevWebSock
{
    std::wstring WsError::ToString() const
    {
        return fmt::format(L"{} '{}'", Utils::LocaleStringToUnicode(m_type.ToString()), m_msg);
    }

    namespace details
    {
        namespace
        {
            std::wstring JoinDescription(int value, const std::string& description, const std::wstring& context)
            {
                std::wstring text = Utils::LocaleStringToUnicode(description);
                // Value 2, context "read failed" and description "End of file" give "2 | read
                // failed | End of file"; with an empty context the middle part and its separator
                // are left out.
                if (!context.empty())
                {
                    text = fmt::format(L"{} | {}", context, text);
                }
                return fmt::format(L"{} | {}", value, text);
            }
        }

        WsErrorType ToWsErrorType(const boost::system::error_code& code)
        {
            // Value 0, success, would also fall to the default and become AsioGenericError, so
            // callers check for failure before they translate a code.
            switch (code.value())
            {
            case 1:
            case 2:
            case 125:
                return WsErrorType::ClosedError;
            case 13:
            case 98:
                return WsErrorType::AddressInUseError;
            default:
                return WsErrorType::AsioGenericError;
            }
        }

        std::wstring ToString(const boost::system::error_code& code, bool full, const std::wstring& context)
        {
            return JoinDescription(code.value(), full ? code.what() : code.message(), context);
        }

        std::wstring ToString(const boost::system::system_error& e, const std::wstring& context)
        {
            return JoinDescription(e.code().value(), e.what(), context);
        }

        WsError MakeWsError(const boost::system::error_code& code, const std::wstring& context)
        {
            return WsError(ToWsErrorType(code), ToString(code, true, context));
        }
    }
}
