#pragma once
// ESS::BaseException: the root of the system's exception tree. It carries the
// source location, a wide message, an optional payload of any type and the
// stack-trace text recorded where it was thrown; its report text (WhatMsg) has
// one fixed layout, and what() is the UTF-8 form of that text, built once.
//
// A plain value: copied freely (every throw throws a copy), used by one thread
// at a time (the what() cache is not locked).

#include "ESS/CppLocation.h"

#include <boost/any.hpp>

#include <exception>
#include <string>

namespace ESS
{
    class BaseException : public std::exception
    {
    public:
        BaseException(const std::wstring& msg, const CppLocation& location,
                      const boost::any& payload = boost::any());
        BaseException(const BaseException& other) = default;
        BaseException& operator=(const BaseException& other) = default;
        ~BaseException() override;

        // The cached UTF-8 form of WhatMsg(); valid until the stack trace is
        // set again or the object dies.
        const char* what() const noexcept override;

        // "Exception [\n>>>\nmsg\n<<<\n]<type> in thread <thread>[ @ <location>]
        // [\n* Stack trace *\n<stack>]"
        std::wstring WhatMsg() const;

        // The location text (CppLocation::ToString).
        std::string Location() const;

        // The message between double quotes, then "\n\n" and the location
        // (withNewLines) or " @ " and the location.
        std::wstring UserMsgAndLocation(bool withNewLines) const;

        // Stores the stack-trace text and drops the cached what() text.
        void SetStackTrace(const std::string& stack);

        // The calling thread's current stack trace; the flag has no effect.
        static std::string GetStack(bool unused);

        const std::wstring& Msg() const { return m_msg; }
        const CppLocation& GetLocation() const { return m_location; }
        const boost::any& Payload() const { return m_payload; }
        const std::string& StackTrace() const { return m_stack; }

    private:
        CppLocation m_location;
        std::wstring m_msg;
        boost::any m_payload;
        std::string m_stack;
        mutable std::string m_whatCache;
    };
}
