// What a catch site keeps of an exception, and its text.

#include "Utils/ExceptionInfo.h"

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTypeName.h"
#include "Utils/WidenBytes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
    using testing::HasSubstr;

    // Builds the expected type name from `typeid` through the platform's formatter, so the
    // expectations do not spell out a name that differs between compilers.
    std::wstring TypeText(const std::type_info& type)
    {
        return Utils::WidenBytes(Platform::FormatTypeidName(type.name()));
    }

    // Throws through the macro and catches again, so that the tests get an exception that has
    // really been raised. It is returned as a copy because the caught object ends with its
    // handler.
    ESS::Exception CaughtSystemException()
    {
        try
        {
            ESS_THROW(ESS::Exception, L"the message");
        }
        catch (const ESS::Exception& e)
        {
            return e;
        }
    }

    TEST(ExceptionInfoText, Layout)
    {
        const std::string runtimeName = typeid(std::runtime_error).name();
        struct Case
        {
            const char* name;
            Utils::ExceptionInfo info;
            std::wstring expected;
        };
        // The same type and info as a plain case below, so the expected text shows just what the
        // extras add: the context and "; " in front, the stack under its own heading behind.
        Utils::ExceptionInfo withContextAndStack(runtimeName, L"boom");
        withContextAndStack.SetContext(L"while parsing");
        withContextAndStack.SetStack("0 frame\n1 frame\n");
        Utils::ExceptionInfo stackOnly("", L"");
        stackOnly.SetStack("0 frame\n");

        // A missing part gets a placeholder as long as the other one of type and info is there.
        // With both missing that whole sentence is dropped: the empty record gives no text, and a
        // record with just a stack starts straight at the line break before the heading.
        const Case cases[] = {
            {"from a std::exception", Utils::ExceptionInfo(std::runtime_error("boom")),
             L"Exception type '" + TypeText(typeid(std::runtime_error)) + L"' info 'boom'"},
            {"type and info", Utils::ExceptionInfo(runtimeName, L"boom"),
             L"Exception type '" + TypeText(typeid(std::runtime_error)) + L"' info 'boom'"},
            {"type without info", Utils::ExceptionInfo(runtimeName, L""),
             L"Exception type '" + TypeText(typeid(std::runtime_error)) + L"' info [no info]"},
            {"info without type", Utils::ExceptionInfo("", L"boom"),
             L"Exception type [no type information] info 'boom'"},
            {"empty record", Utils::ExceptionInfo("", L""), L""},
            {"context and stack", withContextAndStack,
             L"while parsing; Exception type '" + TypeText(typeid(std::runtime_error))
                 + L"' info 'boom'\n * stack trace * \n0 frame\n1 frame\n"},
            {"stack only", stackOnly, L"\n * stack trace * \n0 frame\n"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(c.info.ToString(), c.expected);
        }
    }

    TEST(ExceptionInfoText, SystemExceptionKeepsItsFullReport)
    {
        const ESS::Exception e = CaughtSystemException();
        const Utils::ExceptionInfo info(e);
        const std::wstring text = info.ToString();

        // The info is the whole multi-line `WhatMsg()`, not just the message given to the throw;
        // the two checks below look for the message block and the stack heading inside it.
        EXPECT_EQ(text, L"Exception type '" + TypeText(typeid(ESS::Exception)) + L"' info '" + e.WhatMsg() + L"'");
        EXPECT_THAT(text, HasSubstr(L"\n>>>\nthe message\n<<<\n"));
        EXPECT_THAT(text, HasSubstr(L"\n* Stack trace *\n"));
    }

    TEST(ExceptionInfoText, DynamicTypeIsRecorded)
    {
        // Caught as the base, recorded as what it is.
        const std::out_of_range derived("range");
        // The static type is now `std::exception`, so the expected name can come only from the
        // object's run-time type. Recording the declared type would lose what was really thrown.
        const std::exception& asBase = derived;
        EXPECT_EQ(Utils::ExceptionInfo(asBase).ToString(),
                  L"Exception type '" + TypeText(typeid(std::out_of_range)) + L"' info 'range'");
    }

    TEST(ExceptionMsgTest, CarriesItsText)
    {
        // The two bytes after the blank are one UTF-8 character; they must come back byte for
        // byte, with no conversion on the way.
        const Utils::ExceptionMsg e("crash \xc3\xa9");
        EXPECT_STREQ(e.what(), "crash \xc3\xa9");
        // Read through the base as well, since a handler for `std::exception` reaches the text by
        // the virtual `what()`.
        const std::exception& asStd = e;
        EXPECT_STREQ(asStd.what(), "crash \xc3\xa9");
    }
}
