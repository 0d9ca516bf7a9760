#pragma once
// Utils::ExceptionInfo: what a catch site keeps of an exception after it was
// caught (type, full text), to print it later, e.g. in the fatal report of an
// unexpected exception. A plain value: copied freely, used by one thread at a
// time.
// Utils::ExceptionMsg: a plain std::exception that carries a UTF-8 text.

#include <exception>
#include <string>
#include <utility>

namespace Utils
{
    class ExceptionInfo
    {
    public:
        // A record from a raw type-information name (as typeid().name()
        // spells it) and the exception's full text.
        ExceptionInfo(std::string typeName, const std::wstring& info);

        // A record of ex: its dynamic type's raw name; for the system's own
        // exceptions (ESS::BaseException) their full report text, which
        // already holds their stack trace, otherwise what() decoded with the
        // locale's codec.
        explicit ExceptionInfo(const std::exception& ex);

        // Optional parts a catch site may add: a prefix of the text, and a
        // stack trace of the place where the exception was caught.
        void SetContext(const std::wstring& context) { m_context = context; }
        void SetStack(const std::string& stack) { m_stack = stack; }

        // "[context; ]Exception type 'T' info 'text'[\n * stack trace * \n...]";
        // empty for an entirely empty record.
        std::wstring ToString() const;

    private:
        std::wstring m_context;
        std::string m_stack;
        std::string m_typeName;
        std::wstring m_info;
        std::wstring m_msg;     // the short text; kept, not printed
    };

    class ExceptionMsg : public std::exception
    {
    public:
        explicit ExceptionMsg(std::string text) : m_text(std::move(text)) {}

        const char* what() const noexcept override { return m_text.c_str(); }

    private:
        std::string m_text;
    };
}
