/*
 * Hands the ordered member list to Json::Write to get the text, and offers a check that a value is
 * an object; Add does not call that check, so callers run it themselves.
 */
#include "Utils/SimpleJson.h"

#include "ESS/ErrorsSubsystem.h"

#include <boost/any.hpp>

namespace Utils
{
    std::wstring JsonData::ToString(JsonWriteFormatOption option) const
    {
        std::wstring text;
        Json::Write(m_members, static_cast<unsigned>(option), text);
        return text;
    }

    void JsonObjectImpl::Add(const std::wstring& name, Json::Value value)
    {
        m_members.emplace_back(name, std::move(value));
    }

    void JsonObjectImpl::CheckType(const Json::Value& value) const
    {
        if (!value.Is(Json::Type::Object))
        {
            ESS_THROW_PAYLOAD(JsonError, L"Not an object.", boost::any());
        }
    }
}
