/*
 * Holds the parts of the state machine that do not depend on its template arguments: texts for
 * special states and events, and the fatal stop that the engine's checks share.
 */
#include "Utils/Fsm.h"

#include "Platform/PlatformTypeName.h"
#include "Utils/IntToString.h"
#include "Utils/StringUtils.h"

namespace Utils
{
    std::string FsmSpecState::FsmEnumToString(Enum val)
    {
        switch (val)
        {
        case _AnyState_:
            return "_AnyState_";
        case _DynamicState_:
            return "_DynamicState_";
        case _SameState_:
            return "_SameState_";
        }
        // Reached only by a value outside the enum, such as 7; the call never returns, so no
        // result is needed here.
        FsmDetails::HaltAndAbort(ESS::ToWide(IntToString(static_cast<int>(val), 1)), ESS_HERE);
    }

    std::wstring FsmBaseEvent::ToLogString() const
    {
        return TypeName();
    }

    std::wstring FsmBaseEvent::ToJson() const
    {
        // Type names hold only identifier characters and ':', nothing to escape.
        return L"{\"typename\":\"" + TypeName() + L"\"}";
    }

    bool FsmBaseEvent::IsEvError() const
    {
        return false;
    }

    std::wstring FsmBaseEvent::TypeName() const
    {
        // The object is polymorphic, so typeid yields the derived event's class even when called
        // from this base.
        const std::string full = Platform::FormatTypeidName(typeid(*this).name());
        const std::string::size_type at = full.rfind("::");
        // Skips both colons: "Net::EvClose" gives "EvClose".
        return Utf8ToWstring(at == std::string::npos ? full : full.substr(at + 2));
    }

    namespace FsmDetails
    {
        void HaltAndAbort(const std::wstring& msg, const ESS::CppLocation& at)
        {
            ESS::DoAssert(msg, at, true);
            // Keeps the noreturn promise should DoAssert return.
            std::abort();
        }

        std::wstring DuplicateRowText(const std::string& eventTypeName, const std::string& source)
        {
            return ESS::ToWide("Dublicate [ev, state] as [" + eventTypeName + ", " + source + "]");
        }
    }
}
