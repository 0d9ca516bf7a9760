#pragma once
// The two halves of a log direction.
//  - ZevLogV2::IFormatter turns one record into one piece of text (no line
//    end), and gives the text that opens an output (Header) and closes it
//    (Footer, empty for every formatter of the system).
//  - ZevLogV2::IOutputDevice takes each formatted text somewhere and adds its
//    own line end.
// Info gives a short description for diagnostics (empty by default).
//
// The log root calls both only under its recursive lock, so implementations
// need no lock of their own for what only the root calls. They may log: such
// records are queued by the root and written after the current one. An
// exception from Format or Write skips that direction for that record only.

#include "Utils/IBasicInterface.h"
#include "ZevLogV2/ZevLogRecordV2.h"

#include <string>

namespace ZevLogV2
{
    class IFormatter : public Utils::IBasicInterface
    {
    public:
        virtual std::wstring Format(const LogRecord& record) const = 0;
        virtual std::wstring Header() const = 0;
        virtual std::wstring Footer() const = 0;
        virtual std::wstring Info() const { return std::wstring(); }
    };

    class IOutputDevice : public Utils::IBasicInterface
    {
    public:
        virtual void Write(const std::wstring& text) = 0;
        virtual std::wstring Info() const { return std::wstring(); }
    };
}
