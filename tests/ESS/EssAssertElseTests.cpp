// Assert-else checks: fatal through the default hook; an installed hook that
// disables the asserts lets the caller go on and may take the report text.
// A hook can be installed once per process, so each scenario with one runs in
// a process of its own.

#include "ESS/EssAssertElse.h"

#include "ESS/ErrorsSubsystem.h"
#include "Support/DeathTest.h"
#include "Support/OwnProcess.h"
#include "Utils/StringUtils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using ESS::AssertElse;
    using TestSupport::ChildChecks;
    using TestSupport::ContainsInOrder;
    using testing::HasSubstr;

    // A hook whose answers the scenario sets; it keeps what it was handed.
    class RecordingHook : public AssertElse::IHook
    {
    public:
        // With false, a failed check goes on to return false to its caller instead of ending the
        // process.
        bool EnableAssertions() override { return enable; }

        // Asked before the report text is made; the answer decides whether PutInformation is
        // called at all.
        bool NeedInformation(const ESS::CppLocation& location) override
        {
            askedLines.push_back(location.line);
            return needInfo;
        }

        // Kept as UTF-8, so that the scenarios can compare with narrow literals.
        void PutInformation(const std::wstring& text) override { texts.push_back(Utils::WstringToUtf8(text)); }

        // The defaults describe a host that goes on after a failed check but wants the text.
        bool enable = false;
        bool needInfo = true;
        std::vector<int> askedLines;
        std::vector<std::string> texts;
    };

    // For "i < n" at the location used below, with the info "bad index 5 for size 3", this gives:
    // Assertion 'i < n' failed at 'src/Some/File.cpp:77 in void Some::Fn()'; info 'bad index 5 for
    // size 3'.
    std::string AssertReportOf(const std::string& expr, const ESS::CppLocation& location, const std::string& info)
    {
        return "Assertion '" + expr + "' failed at '" + location.ToString() + "'; info '" + info + "'";
    }

    // The report text up to the stack trace.
    std::string Head(const std::string& text)
    {
        // The frames differ between builds, so they are cut off before the comparison. A text
        // without the marker is returned whole.
        const std::size_t stack = text.find("; stack:\n");
        return stack == std::string::npos ? text : text.substr(0, stack);
    }

    TEST(EssAssertElse, InstalledHookLetsTheCallerGoOnWithTheReportText)
    {
        TestSupport::RunInOwnProcess([](ChildChecks& checks) {
            // Static, because the installed hook is used by reference long after SetHook returns,
            // as the address check below shows.
            static RecordingHook hook;
            AssertElse::SetHook(hook);
            checks.Expect(&AssertElse::GetHook() == &hook, "GetHook gives the installed hook");

            const ESS::CppLocation at("src/Some/File.cpp", "void Some::Fn()", 77);
            unsigned long index = 5;
            struct Case
            {
                std::string name;
                std::function<bool()> check;
                std::string info;
            };
            // A text without arguments is taken literally, so "plain {} text" keeps its braces;
            // with arguments the same braces are filled in. In the last case the bytes C3 and A9
            // become the two characters U+00C3 and U+00A9, and writing those as UTF-8 gives the
            // four bytes C3 83 C2 A9.
            const std::vector<Case> cases = {
                {"narrow text", [&] { return AssertElse::Process("false", at, "plain {} text"); }, "plain {} text"},
                {"wide text", [&] { return AssertElse::Process("false", at, L"plain {} text"); }, "plain {} text"},
                {"narrow format", [&] { return AssertElse::Process("false", at, "{}", 42); }, "42"},
                {"wide format", [&] { return AssertElse::Process("false", at, L"{}", 42); }, "42"},
                {"std::string format", [&] { return AssertElse::Process("false", at, std::string("n={}"), -3); },
                 "n=-3"},
                {"std::wstring format", [&] { return AssertElse::Process("false", at, std::wstring(L"n={}"), -3); },
                 "n=-3"},
                {"two numbers",
                 [&] { return AssertElse::Process("i < n", at, "bad index {} for size {}", index, 3UL); },
                 "bad index 5 for size 3"},
                {"narrow bytes are widened one by one",
                 [&] { return AssertElse::Process("false", at, "\xc3\xa9"); }, "\xc3\x83\xc2\xa9"},
            };
            for (const Case& c : cases)
            {
                // The hook collects texts across calls, so the list is emptied to count the
                // reports of this case alone.
                hook.texts.clear();
                checks.Expect(!c.check(), c.name + ": returns false");
                checks.ExpectEq(hook.texts.size(), std::size_t{1}, c.name + ": one report");
                // A failed expectation does not stop the scenario, so this keeps texts[0] from
                // being read when there is none.
                if (hook.texts.size() != 1) continue;
                // The "two numbers" case is the one that passes another expression than "false".
                const std::string expr = c.name == "two numbers" ? "i < n" : "false";
                checks.ExpectEq(Head(hook.texts[0]), AssertReportOf(expr, at, c.info), c.name + ": text");
                checks.ExpectContains(hook.texts[0], "'; stack:\n0 ", c.name + ": the stack trace follows");
            }
            // One question per case: eight cases give eight times 77. It is checked before the
            // call further down, which asks once more.
            checks.ExpectEq(hook.askedLines, std::vector<int>(cases.size(), 77), "the hook is asked with the location");

            // Not wanted: nothing is made, not even the information.
            hook.texts.clear();
            hook.needInfo = false;
            bool infoMade = false;
            // DoProcess takes a function that makes the information, so its cost is paid only if
            // the hook wants a report. The flag shows that the function was not called, while the
            // result is still false.
            checks.Expect(!AssertElse::DoProcess("false", at, [&] { infoMade = true; return std::wstring(); }),
                          "returns false without information");
            checks.Expect(hook.texts.empty() && !infoMade, "no report made when none is wanted");
            checks.Finish();
        });
    }

    // Except where a scenario installs its own, the default hook is in place, which keeps the
    // asserts fatal.
    TEST(EssAssertElseDeath, DefaultHookAndMisuseAreFatal)
    {
        const ESS::CppLocation at("src/Some/File.cpp", "void Some::Fn()", 77);
        const std::string atText = at.ToString();

        TestSupport::ExpectDeaths({
            {"default hook: a failed check is a fatal assert with the report",
             [at] { AssertElse::Process("false", at, ""); }, SIGTERM,
             ContainsInOrder({"Assertion 'false' failed at '" + atText + "'; info ''", "EssAssertElse"})},
            {"default hook with a format", [at] { AssertElse::Process("x > 0", at, L"x = {}", -1); }, SIGTERM,
             HasSubstr("Assertion 'x > 0' failed at '" + atText + "'; info 'x = -1'")},
            {"the default hook takes no information",
             [] { AssertElse::GetHook().PutInformation(L"text"); }, SIGTERM, HasSubstr("Unimplemented!")},
            {"a second hook",
             [] {
                 static RecordingHook first;
                 static RecordingHook second;
                 AssertElse::SetHook(first);
                 // Refused although it is a different object: the check asks whether any hook is
                 // set, not whether it is the same one.
                 AssertElse::SetHook(second);
             },
             SIGTERM, HasSubstr("g_pHook == 0 && \"you can set hook only once\"")},
            {"a format that does not fit its arguments",
             [at] {
                 static RecordingHook hook;
                 AssertElse::SetHook(hook);
                 // Two placeholders with one argument make the formatting throw. The exception
                 // does not reach the caller of the check; it halts the process.
                 AssertElse::Process("false", at, "{} {}", 1);
             },
             SIGTERM, HasSubstr("Halt on unexpected exception")},
            {"a hook that throws",
             [at] {
                 // Inherits the disabled asserts, so it is the exception that ends the process
                 // here and not the failed check.
                 struct ThrowingHook : RecordingHook
                 {
                     bool NeedInformation(const ESS::CppLocation&) override { throw std::runtime_error("hook broke"); }
                 };
                 static ThrowingHook hook;
                 AssertElse::SetHook(hook);
                 AssertElse::Process("false", at, "x");
             },
             SIGTERM, ContainsInOrder({"Halt on unexpected exception", "hook broke"})},
        });
    }
}
