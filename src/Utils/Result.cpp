/*
 * Holds the parts of the result types that need no template: the check behind Err(), the fatal
 * halt for misuse and the building of error texts. FormatResultError describes the error itself,
 * and MakeFailedResultMessage puts a "Failed result" line before that description.
 */
#include "Utils/Result.h"

#include "Platform/PlatformTypeName.h"

namespace Utils
{
    const ResultBase::IError& ResultBase::Err() const
    {
        // A null m_error means success, so there is no error to return.
        if (!m_error)
        {
            details::ResultHalt(L"m_error", details::ResultLocation(BOOST_CURRENT_FUNCTION, 62));
        }
        return *m_error;
    }

    namespace details
    {
        ESS::CppLocation ResultLocation(const char* function, int line)
        {
            // The checks sit in templates of the header, so its path is given here as a fixed
            // string.
            return ESS::CppLocation("src/Utils/Result.h", function, line);
        }

        void ResultHalt(const wchar_t* text, const ESS::CppLocation& location)
        {
            ESS::DoAssert(text, location, true);
        }

        std::wstring FormatResultError(const char* typeidName, const std::wstring& errorText,
                                       const std::wstring& msg, const ESS::CppLocation& location,
                                       const std::wstring& stackTrace)
        {
            std::wstring text = L"UResult<" + WidenBytes(Platform::FormatTypeidName(typeidName)) + L">: "
                + errorText;
            if (!msg.empty())
            {
                text += L" '" + msg + L"'";
            }
            // A location without a file name counts as unknown and is left out.
            if (location.file != nullptr)
            {
                text += L" @ " + WidenBytes(location.ToString());
            }
            if (!stackTrace.empty())
            {
                text += L"\n*Stack trace*\n" + stackTrace;
            }
            return text;
        }

        std::wstring MakeFailedResultMessage(const std::wstring& text, const std::wstring& errorText)
        {
            std::wstring msg = L"Failed result";
            if (!text.empty())
            {
                msg += L" '" + text + L"'";
            }
            // The line break is added even without a text: "Failed result", then the error on the
            // next line.
            return msg + L"\n" + errorText;
        }
    }
}
