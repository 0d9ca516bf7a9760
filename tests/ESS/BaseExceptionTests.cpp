// The texts of exceptions: locations, the WhatMsg layout, what() and the
// thread information in reports.

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformThread.h"
#include "Platform/PlatformTypeName.h"
#include "Utils/StringUtils.h"
#include "Utils/ThreadNames.h"

#include <gtest/gtest.h>

#include <thread>
#include <typeinfo>

namespace
{
    // Expected texts are put together as narrow strings and compared with wide results, so this
    // conversion has to give the same characters as the code under test gives for paths, type
    // names and thread information.
    std::wstring Widen(const std::string& text)
    {
        return Utils::LocaleStringToUnicode(text);
    }

    // Formats the typeid name with the platform's own formatter instead of spelling it out,
    // because the raw name depends on the compiler.
    std::wstring ExceptionTypeName()
    {
        return Widen(Platform::FormatTypeidName(typeid(ESS::Exception).name()));
    }

    // The text has the form file:line in function. A null file empties the whole text even when a
    // function and a line are given, while a null function just leaves the end blank, so
    // "src/A.cpp:7 in " keeps its trailing space.
    TEST(CppLocationText, Layout)
    {
        struct Case
        {
            const char* name;
            ESS::CppLocation location;
            std::string expected;
        };
        const Case cases[] = {
            {"full", ESS::CppLocation("src/A.cpp", "void A::f(int)", 42), "src/A.cpp:42 in void A::f(int)"},
            {"null function", ESS::CppLocation("src/A.cpp", nullptr, 7), "src/A.cpp:7 in "},
            {"null file is empty", ESS::CppLocation(nullptr, "void f()", 7), ""},
            {"negative line", ESS::CppLocation("a", "f", -1), "a:-1 in f"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            // Both forms are held to one expected string, so a change to the narrow text that
            // misses the wide one fails here.
            EXPECT_EQ(c.location.ToString(), c.expected);
            EXPECT_EQ(c.location.ToStringW(), Widen(c.expected));
        }
    }

    // The parts come in a fixed order: message block, type, thread, location, stack trace. Without
    // a message the type follows "Exception " on the same line; with "boom" it moves below the
    // "<<<" that closes the block.
    TEST(ExceptionText, WhatMsgLayout)
    {
        // The thread part describes the calling thread. It can be computed once because the
        // exceptions below are built and read on this same thread.
        const std::wstring thread = L" in thread " + Widen(ESS::CurrentThreadInfo());
        struct Case
        {
            const char* name;
            std::wstring msg;
            ESS::CppLocation location;
            std::string stack;
            std::wstring expected;
        };
        const Case cases[] = {
            {"one line when all optional parts are empty", L"", ESS::CppLocation(nullptr, nullptr, 0), "",
             L"Exception " + ExceptionTypeName() + thread},
            {"message block", L"boom", ESS::CppLocation(nullptr, nullptr, 0), "",
             L"Exception \n>>>\nboom\n<<<\n" + ExceptionTypeName() + thread},
            {"location", L"", ESS::CppLocation("f.cpp", "void f()", 3), "",
             L"Exception " + ExceptionTypeName() + thread + L" @ f.cpp:3 in void f()"},
            {"stack trace", L"", ESS::CppLocation(nullptr, nullptr, 0), "0 frame\n1 frame\n",
             L"Exception " + ExceptionTypeName() + thread + L"\n* Stack trace *\n0 frame\n1 frame\n"},
            {"all parts", L"two\nlines", ESS::CppLocation("f.cpp", "void f()", 3), "0 frame\n",
             L"Exception \n>>>\ntwo\nlines\n<<<\n" + ExceptionTypeName() + thread +
                 L" @ f.cpp:3 in void f()\n* Stack trace *\n0 frame\n"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            ESS::Exception e(c.msg, c.location);
            // Set even when the case has an empty trace, so that this part of the text depends on
            // the case alone.
            e.SetStackTrace(c.stack);
            EXPECT_EQ(e.WhatMsg(), c.expected);
            // The std::string makes this a comparison of characters, not of pointers.
            EXPECT_EQ(std::string(e.what()), Utils::WstringToUtf8(c.expected));
        }
    }

    namespace Module
    {
        // Adds nothing but a name of its own inside a namespace, so a different type in the text
        // can come from the dynamic type alone.
        class Error : public ESS::Exception
        {
        public:
            using ESS::Exception::Exception;
        };
    }

    TEST(ExceptionText, TypeNameIsTheDynamicType)
    {
        const Module::Error error(L"x", ESS::CppLocation(nullptr, nullptr, 0));
        // Reading through the base reference is the point: a name taken from the static type would
        // give ESS::BaseException here.
        const ESS::BaseException& base = error;
        const std::wstring expected = Widen(Platform::FormatTypeidName(typeid(Module::Error).name()));
        EXPECT_NE(base.WhatMsg().find(L"\n<<<\n" + expected + L" in thread "), std::wstring::npos)
            << base.WhatMsg();
    }

    TEST(ExceptionText, WhatIsCachedUntilTheStackTraceChanges)
    {
        ESS::Exception e(L"msg", ESS_HERE);
        const char* first = e.what();
        // The characters are copied as well, since an unchanged pointer would not show that the
        // second call left the buffer alone.
        const std::string firstText = first;
        EXPECT_EQ(e.what(), first);
        EXPECT_EQ(std::string(e.what()), firstText);
        EXPECT_EQ(firstText.find("* Stack trace *"), std::string::npos);

        // The new trace has to drop the cached text, or the next what() would still lack the trace
        // section. The old pointer is not used after this step, as its buffer may be gone.
        e.SetStackTrace("0 new frame\n");
        const std::string second = e.what();
        EXPECT_NE(second.find("\n* Stack trace *\n0 new frame\n"), std::string::npos) << second;

        // A copy carries the trace and gives the same text.
        const ESS::Exception copy(e);
        EXPECT_EQ(std::string(copy.what()), second);
        EXPECT_EQ(copy.StackTrace(), "0 new frame\n");
    }

    // These values are no valid Unicode characters, and the last two need a wchar_t wider than 16
    // bits. The conversion has to put U+FFFD in their place and still return a text, because
    // what() is called while an error is already being handled.
    TEST(ExceptionText, WhatNeverFailsOnInvalidWideText)
    {
        const std::string replacement = "\xEF\xBF\xBD";
        struct Case
        {
            const char* name;
            std::wstring msg;
        };
        const Case cases[] = {
            {"lone high surrogate", std::wstring(L"a") + wchar_t(0xD800) + L"b"},
            {"lone low surrogate", std::wstring(1, wchar_t(0xDFFF))},
            {"above U+10FFFF", std::wstring(1, wchar_t(0x110000))},
            {"negative", std::wstring(1, wchar_t(-1))},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            const ESS::Exception e(c.msg, ESS::CppLocation(nullptr, nullptr, 0));
            const std::string what = e.what();
            // The opening of the message block shows that the text around the bad character
            // survived and was not replaced as a whole.
            EXPECT_NE(what.find(">>>\n"), std::string::npos);
            EXPECT_NE(what.find(replacement), std::string::npos) << what;
        }
    }

    // The flag chooses the separator: true puts a blank line between the quoted message and the
    // location, false keeps them on one line with " @ ".
    TEST(ExceptionText, UserMsgAndLocation)
    {
        const ESS::Exception e(L"bad input", ESS::CppLocation("f.cpp", "void f()", 9));
        EXPECT_EQ(e.UserMsgAndLocation(true), L"\"bad input\"\n\nf.cpp:9 in void f()");
        EXPECT_EQ(e.UserMsgAndLocation(false), L"\"bad input\" @ f.cpp:9 in void f()");
        EXPECT_EQ(e.Location(), "f.cpp:9 in void f()");
    }

    TEST(ExceptionText, PayloadIsCopiedWithTheException)
    {
        const ESS::Exception e(L"m", ESS_HERE, boost::any(std::string("payload")));
        const ESS::Exception copy(e);
        // An ASSERT, because any_cast to a value throws on an empty boost::any; the test stops
        // here instead.
        ASSERT_FALSE(copy.Payload().empty());
        EXPECT_EQ(boost::any_cast<std::string>(copy.Payload()), "payload");
        EXPECT_TRUE(ESS::Exception(L"m", ESS_HERE).Payload().empty());
    }

    // A named thread of the system; it records what it sees of itself.
    class InfoThread : public Platform::Thread
    {
    public:
        InfoThread() : Platform::Thread("Info") {}
        // Waits so that the fields are not destroyed while run() may still be writing them.
        ~InfoThread() override { wait(); }

        // Returns after the thread has ended, so the caller can read m_info and m_id without a
        // lock.
        void Run()
        {
            start(NormalPriority);
            wait();
        }

        std::string m_info;
        std::string m_id;

    private:
        // Both values are taken on the new thread, because the two calls describe whichever thread
        // makes them.
        void run() override
        {
            m_info = ESS::CurrentThreadInfo();
            m_id = Platform::Thread::ThreadIdToStr(Platform::GetCurrentThreadID());
        }
    };

    // A thread with a name is shown as the name with the id in parentheses, a thread without one
    // as the bare id.
    TEST(ExceptionText, ThreadInformation)
    {
        // The test's thread creates the thread-name registry (and becomes
        // "main") before any other thread asks for a name.
        Utils::ThreadNames::Instance();

        InfoThread named;
        named.Run();
        EXPECT_EQ(named.m_info, named.getName() + " (" + named.m_id + ")");

        std::string unnamedInfo;
        std::string unnamedId;
        // A plain std::thread is given no name here. The locals captured by reference stay valid,
        // and are read only after join().
        std::thread plain([&] {
            unnamedInfo = ESS::CurrentThreadInfo();
            unnamedId = Platform::Thread::ThreadIdToStr(Platform::GetCurrentThreadID());
        });
        plain.join();
        EXPECT_EQ(unnamedInfo, unnamedId);

        const ESS::Exception e(L"", ESS::CppLocation(nullptr, nullptr, 0));
        EXPECT_NE(e.WhatMsg().find(L" in thread " + Widen(ESS::CurrentThreadInfo())), std::wstring::npos);
    }
}
