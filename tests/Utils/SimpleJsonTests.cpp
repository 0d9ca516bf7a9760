// The JSON object builder: the wire layout of the messages to the local
// application, member order, value kinds and the type check.

#include "Utils/SimpleJson.h"

#include "Support/HookSink.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

namespace
{
    using Utils::JsonWriteFormatOption;

    // SingleLineArrays puts each member on its own line, indented by four spaces, with " : "
    // around the colon. None writes the same members without any whitespace.
    TEST(JsonObject, WireLayout)
    {
        Utils::JsonObject msg;
        msg.Add(L"ver", L"1.1");
        msg.Add(L"type", std::wstring(L"transport_state"));
        msg.Add(L"id", 0);
        msg.Add(L"connected", true);
        msg.Add(L"remote_connected", false);
        EXPECT_EQ(msg.ToString(JsonWriteFormatOption::SingleLineArrays),
                  L"{\n"
                  L"    \"ver\" : \"1.1\",\n"
                  L"    \"type\" : \"transport_state\",\n"
                  L"    \"id\" : 0,\n"
                  L"    \"connected\" : true,\n"
                  L"    \"remote_connected\" : false\n"
                  L"}");
        EXPECT_EQ(msg.ToString(JsonWriteFormatOption::None),
                  L"{\"ver\":\"1.1\",\"type\":\"transport_state\",\"id\":0,\"connected\":true,"
                  L"\"remote_connected\":false}");
    }

    TEST(JsonObject, EmptyObject)
    {
        const Utils::JsonObject empty;
        // Even without members the multi-line form keeps its line break between the braces.
        EXPECT_EQ(empty.ToString(JsonWriteFormatOption::SingleLineArrays), L"{\n}");
        EXPECT_EQ(empty.ToString(JsonWriteFormatOption::None), L"{}");
    }

    // Keys are neither sorted nor merged: "type" stays ahead of "ver", and adding "a" twice writes
    // it twice.
    TEST(JsonObject, OrderValuesAndOptionBits)
    {
        Utils::JsonObject msg;
        msg.Add(L"type", L"recv");
        msg.Add(L"ver", L"1.1");
        msg.Add(L"a", INT64_MIN);
        msg.Add(L"a", Json::Array{L"x", L"y"});
        msg.Add(L"data", L"\"q\"\t\xe9\x1f600/");
        EXPECT_EQ(msg.ToString(JsonWriteFormatOption::SingleLineArrays),
                  L"{\n    \"type\" : \"recv\",\n    \"ver\" : \"1.1\",\n    \"a\" : -9223372036854775808,\n"
                  L"    \"a\" : [ \"x\", \"y\" ],\n    \"data\" : \"\\\"q\\\"\\t\xe9\\uD83D\\uDE00/\"\n}");
        EXPECT_EQ(msg.ToString(JsonWriteFormatOption::EscapeNonAscii),
                  L"{\"type\":\"recv\",\"ver\":\"1.1\",\"a\":-9223372036854775808,\"a\":[\"x\",\"y\"],"
                  L"\"data\":\"\\\"q\\\"\\t\\u00E9\\uD83D\\uDE00/\"}");
    }

    TEST(JsonObject, CheckTypeAcceptsOnlyObjects)
    {
        const Utils::JsonObject obj;
        EXPECT_NO_THROW(obj.CheckType(Json::Object{}));
        // The sink starts after the accepted call, so the single record expected below belongs to
        // the rejected array.
        TestSupport::HookSink sink;
        try
        {
            obj.CheckType(Json::Array{});
            FAIL() << "no exception";
        }
        catch (const Utils::JsonError& e)
        {
            EXPECT_EQ(e.Msg(), L"Not an object.");
            EXPECT_NE(e.Location().find("CheckType"), std::string::npos);
        }
        // ASSERT ends the test on a wrong size, before Records()[0] could be read out of range.
        ASSERT_EQ(sink.Records().size(), 1u);
        EXPECT_EQ(sink.Records()[0].typeName, typeid(Utils::JsonError).name());
    }
}
