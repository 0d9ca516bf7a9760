#pragma once
// Utils::JsonObject builds one JSON object member by member and writes it as
// wide text. Members keep the order in which they were added, and a name
// added twice is written twice. The text of ToString(SingleLineArrays) is the
// layout of every message that the bridge sends to the local media
// application:
//
//     {
//         "ver" : "1.1",
//         "n" : [ 1, 2 ],
//         "o" : {
//             "x" : -1
//         }
//     }
//
// A plain value, owned by one caller (usually a local object) and used by one
// thread at a time.

#include "ESS/Exceptions.h"
#include "Json/Value.h"
#include "Json/Writer.h"

#include <string>

namespace Utils
{
    // The writer's output-option bits (Json::WriteOptions), combinable.
    enum class JsonWriteFormatOption : unsigned
    {
        None = 0,
        PrettyPrint = Json::PrettyPrint,
        RawText = Json::RawText,
        Precision16 = Json::Precision16,
        SingleLineArrays = Json::SingleLineArrays,
        EscapeNonAscii = Json::EscapeNonAscii,
    };

    class JsonError : public ESS::Exception
    {
    public:
        using ESS::Exception::Exception;
    };

    // The members and their text; CheckType tells whether a value fits the
    // kind of container that the derived class builds.
    class JsonData
    {
    public:
        // The object's text, with no line feed after the closing brace.
        std::wstring ToString(JsonWriteFormatOption option) const;

        virtual void CheckType(const Json::Value& value) const = 0;

    protected:
        JsonData() = default;
        JsonData(const JsonData&) = default;
        JsonData& operator=(const JsonData&) = default;
        ~JsonData() = default;

        Json::Object m_members;
    };

    class JsonObjectImpl : public JsonData
    {
    public:
        // Appends the member at the end; names are not checked. A value is
        // a wide string (or wide literal), a boolean, an integer or any
        // other Json::Value.
        void Add(const std::wstring& name, Json::Value value);

        // Returns when value is an object; raises JsonError "Not an object."
        void CheckType(const Json::Value& value) const override;
    };

    class JsonObject : public JsonObjectImpl
    {
    };
}
