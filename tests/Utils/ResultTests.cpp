// Result values: their texts, the fatal misuses, and the exception a failed
// result turns into.

#include "Utils/Result.h"

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTypeName.h"
#include "Utils/WidenBytes.h"

#include "Support/DeathTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <vector>

namespace
{
    using testing::HasSubstr;
    using testing::Not;
    using testing::StartsWith;

    using WResult = Utils::Result<std::wstring, true>;
    using WResultTx = Utils::ResultTx<int, std::wstring, true>;

    // An error type with its own text and no stack-trace capture, as the
    // socket layer's errors are.
    struct CodeError
    {
        // A plain number, so a test can check both the stored value and the text made from it.
        int code;
        std::wstring ToString() const { return L"code " + std::to_wstring(code); }
    };
    using CodeResult = Utils::Result<CodeError, false>;

    std::wstring TypeText(const char* typeidName)
    {
        // Type names from typeid depend on the compiler, so the expected texts are built at run
        // time through the same formatting instead of being written out.
        return Utils::WidenBytes(Platform::FormatTypeidName(typeidName));
    }

    // The error of a result as its base gives it (Result::Err gives the value).
    const Utils::ResultBase::IError& ErrorOf(const Utils::ResultBase& r)
    {
        // Result has an Err of its own that hides the one of ResultBase. Binding the result to a
        // base reference selects the base version, which gives the error object with message,
        // location and stack trace.
        return r.Err();
    }

    const ESS::CppLocation c_someLocation("some/File.cpp", "void F()", 12);
    // Without a file name the location counts as unknown, and the error text then leaves out its "
    // @ " part.
    const ESS::CppLocation c_noFile(nullptr, "void F()", 12);

    // Records every exception the hooks are offered.
    class RecordingHook : public ESS::ExceptionHook
    {
    public:
        // The hook registers its own address, so a RecordingHook must stay where it was made for
        // as long as exceptions may be offered to it.
        RecordingHook() { ESS::RegisterHook(this); }
        // Stores the text and not the pointer, so seen stays valid after the exception object is
        // gone.
        void Hook(const ESS::BaseException* e) override { seen.push_back(e->WhatMsg()); }
        std::vector<std::wstring> seen;
    };

    // ------------------------------------------------------------------------

    TEST(ResultText, LayoutOfTheErrorText)
    {
        struct Case
        {
            const char* name;
            // A function, so that each result is made while its own case runs. The temporary
            // result lives until the end of the return expression, long enough for ToString to
            // produce an independent text.
            std::function<std::wstring()> text;    // ToString of the result's error
            std::wstring expectedPrefix;
            bool hasStackTrace;
        };
        // The prefix names the error type of the result. The value result also shows std::wstring
        // here, not its value type int.
        const std::wstring wstrType = TypeText(typeid(std::wstring).name());
        const std::wstring codeType = TypeText(typeid(CodeError).name());
        const std::wstring at = L" @ " + Utils::WidenBytes(c_someLocation.ToString());
        const Case cases[] = {
            {"message and location",
             [] { return ErrorOf(WResult(L"x", c_someLocation, L"m")).ToString(); },
             L"UResult<" + wstrType + L">: x 'm'" + at, true},
            {"empty message",
             [] { return ErrorOf(WResult(L"x", c_someLocation, L"")).ToString(); },
             L"UResult<" + wstrType + L">: x" + at, true},
            {"null file",
             [] { return ErrorOf(WResult(L"x", c_noFile, L"m")).ToString(); },
             L"UResult<" + wstrType + L">: x 'm'", true},
            {"error type with its own text, no capture",
             [] { return ErrorOf(CodeResult(CodeError{7}, c_someLocation, L"m")).ToString(); },
             L"UResult<" + codeType + L">: code 7 'm'" + at, false},
            {"value result",
             [] { return ErrorOf(WResultTx(L"x", c_noFile, L"")).ToString(); },
             L"UResult<" + wstrType + L">: x", true},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            const std::wstring text = c.text();
            if (c.hasStackTrace)
            {
                // The result's own heading, not the one of exception reports.
                const std::wstring heading = c.expectedPrefix + L"\n*Stack trace*\n";
                // The trace differs from run to run, so only the heading is compared; the size
                // check then proves that something follows it.
                ASSERT_THAT(text, StartsWith(heading));
                EXPECT_GT(text.size(), heading.size());
            }
            else
            {
                // Without capture the whole text is known, so an exact match also proves that no
                // trace heading was added.
                EXPECT_EQ(text, c.expectedPrefix);
            }
        }
    }

    TEST(ResultText, ErrorKeepsWhatItWasMadeWith)
    {
        const WResult r(L"x", c_someLocation, L"m");
        // A result converts to true for success. The test stops here if that is wrong, because
        // asking a success for its error ends the process.
        ASSERT_FALSE(r);
        EXPECT_EQ(r.Err(), L"x");
        const Utils::ResultBase::IError& err = ErrorOf(r);
        EXPECT_EQ(err.Msg(), L"m");
        EXPECT_STREQ(err.Location().file, "some/File.cpp");
        EXPECT_EQ(err.Location().line, 12);
        EXPECT_FALSE(err.StackTrace().empty());
        // The trace appears in the text exactly as StackTrace returns it, directly after the
        // heading.
        EXPECT_THAT(err.ToString(), HasSubstr(L"\n*Stack trace*\n" + err.StackTrace()));

        const CodeResult c(CodeError{3}, c_someLocation, L"");
        EXPECT_EQ(c.Err().code, 3);
        // The second template argument false turns capture off, so the trace stays empty although
        // the error was made in the same way.
        EXPECT_TRUE(ErrorOf(c).StackTrace().empty());
    }

    TEST(ResultValue, SuccessAndSharing)
    {
        // A result made without arguments is a success.
        EXPECT_TRUE(WResult());
        EXPECT_TRUE(CodeResult());

        WResultTx ok(5);
        ASSERT_TRUE(ok);
        EXPECT_EQ(ok.Val(), 5);
        *ok = 6;
        EXPECT_EQ(*ok, 6);

        // Copies, and a value result made from a failed result, share one error.
        const WResult failed(L"x", c_someLocation, L"m");
        const WResult copy = failed;
        const WResultTx tx = failed;
        // Addresses are compared, not contents: equal texts would also pass if each copy held an
        // error of its own.
        const auto* shared = &ErrorOf(failed);
        EXPECT_FALSE(copy);
        EXPECT_FALSE(tx);
        EXPECT_EQ(&ErrorOf(copy), shared);
        EXPECT_EQ(&ErrorOf(tx), shared);
        // The error value is shared too, although the two results are of different types.
        EXPECT_EQ(&tx.Err(), &failed.Err());

        // ResultT captures, like ResultTx with the flag set.
        const Utils::ResultT<std::wstring, std::wstring> t(L"e", c_noFile, L"");
        EXPECT_FALSE(ErrorOf(t).StackTrace().empty());
    }

    // ------------------------------------------------------------------------
    // ThrowOnFail

    TEST(ResultThrow, ThrowsItsOwnExceptionAfterTheHooks)
    {
        // Registered before the throw, since the hooks are offered the exception on its way out,
        // before the handler below runs.
        RecordingHook hook;
        std::wstring errorText;
        bool caught = false;
        try
        {
            // The result dies before the exception is caught: the exception
            // keeps the error alive.
            const WResult r(L"x", c_someLocation, L"m");
            // Taken now because r is destroyed while the stack unwinds; the handler compares this
            // text with the error that the exception still holds.
            errorText = ErrorOf(r).ToString();
            // The result is passed along with its own error, and the exception thrown is the one
            // that belongs to that result type, with access to the typed error value.
            ErrorOf(r).ThrowOnFail(ESS_HERE, L"why", r);
        }
        catch (const WResult::Exception& e)
        {
            caught = true;
            ASSERT_TRUE(e.Err());
            EXPECT_EQ(*e.Err(), L"x");
            ASSERT_NE(e.Error(), nullptr);
            EXPECT_EQ(e.Error()->ToString(), errorText);
            EXPECT_EQ(e.Msg(), L"Failed result 'why'\n" + errorText);
            // ESS_HERE stands for this call, so the location is the throw site and not
            // some/File.cpp, where the error says it was made.
            EXPECT_THAT(e.Location(), HasSubstr("ResultTests.cpp"));

            // Both traces: the error's inside the message, the throw site's
            // as the exception's own.
            const std::string what = e.what();
            EXPECT_THAT(what, HasSubstr("\n>>>\nFailed result 'why'\nUResult<"));
            // The two headings differ only in the blanks inside the asterisks: without them it is
            // the error's trace, with them the exception's own.
            EXPECT_THAT(what, HasSubstr("\n*Stack trace*\n"));
            EXPECT_THAT(what, HasSubstr("\n* Stack trace *\n"));
            // The hook saw the exception exactly once, and with the same full text that reaches
            // the handler.
            ASSERT_EQ(hook.seen.size(), 1u);
            EXPECT_EQ(hook.seen[0], e.WhatMsg());
        }
        // Guards against ThrowOnFail returning quietly, in which case none of the checks in the
        // handler would run.
        EXPECT_TRUE(caught);
    }

    TEST(ResultThrow, CatchableAsTheSystemsExceptions)
    {
        // One failed result serves all three throws: throwing does not use up the error.
        const CodeResult r(CodeError{9}, c_noFile, L"");
        const auto& err = ErrorOf(r);
        // The same throw is caught through two base types, so handlers for any failed result and
        // handlers for any system exception both see it.
        EXPECT_THROW(err.ThrowOnFail(ESS_HERE, L"", r), Utils::ResultException);
        EXPECT_THROW(err.ThrowOnFail(ESS_HERE, L"", r), ESS::Exception);
        try
        {
            err.ThrowOnFail(ESS_HERE, L"", r);
        }
        catch (const CodeResult::Exception& e)
        {
            // An empty context text leaves out the quoted part, so the first line is just "Failed
            // result".
            EXPECT_EQ(e.Msg(), L"Failed result\n" + err.ToString());
            EXPECT_EQ(e.Err()->code, 9);
        }
    }

    TEST(ResultThrow, ExceptionFromAResultAlone)
    {
        // The braces matter: with parentheses this line would declare a function. The result is a
        // success, so the exception has neither error nor message and both accessors must give
        // null instead of failing.
        const WResult::Exception e{WResult()};
        EXPECT_TRUE(e.Msg().empty());
        EXPECT_TRUE(e.Location().empty());
        EXPECT_FALSE(e.Err());
        EXPECT_EQ(e.Error(), nullptr);
        EXPECT_FALSE(WResult::Exception::CaptureStackTrace().empty());
    }

    // ------------------------------------------------------------------------
    // Fatal misuse: each case ends the process with its text.

    TEST(ResultDeathTest, MisuseIsFatal)
    {
        // The expected texts are the checked expressions or the failure heading. Renaming m_error
        // or m_pError in the header therefore changes what these cases have to look for.
        TestSupport::ExpectDeaths({
            {"error of a success", [] { (void)ErrorOf(WResult()); }, SIGTERM, HasSubstr("m_error")},
            {"error value of a success", [] { (void)WResult().Err(); }, SIGTERM, HasSubstr("m_pError")},
            {"error value of a value success", [] { (void)WResultTx(1).Err(); }, SIGTERM, HasSubstr("m_pError")},
            {"value of a failure", [] { (void)WResultTx(L"x", c_noFile, L"m").Val(); }, SIGTERM,
             HasSubstr("Failed result\nUResult<")},
            {"value of a success without one", [] { (void)WResultTx().Val(); }, SIGTERM,
             HasSubstr("this->is_initialized()")},
            {"assert with a text",
             [] {
                 // Assert uses the same heading as ThrowOnFail but ends the process instead of
                 // throwing.
                 const WResult r(L"x", c_noFile, L"");
                 ErrorOf(r).Assert(ESS_HERE, L"ctx");
             },
             SIGTERM, HasSubstr("Failed result 'ctx'\nUResult<")},
            {"assert of an error without capture",
             [] {
                 const CodeResult r(CodeError{4}, c_noFile, L"");
                 ErrorOf(r).Assert(ESS_HERE, L"");
             },
             SIGTERM, HasSubstr("Failed result\nUResult<")},
        });
    }

    TEST(ResultDeathTest, FixedLocationsOfTheChecks)
    {
        // The reported source position is part of the expected text. A change to the positions
        // these three checks report has to be repeated here.
        EXPECT_EXIT((void)WResult().Err(), testing::KilledBySignal(SIGTERM), HasSubstr("src/Utils/Result.h:239"));
        EXPECT_EXIT((void)WResultTx(L"x", c_noFile, L"").Val(), testing::KilledBySignal(SIGTERM),
                    HasSubstr("src/Utils/Result.h:414"));
        EXPECT_EXIT((void)ErrorOf(WResult()), testing::KilledBySignal(SIGTERM),
                    HasSubstr("src/Utils/Result.h:62"));
    }
}
