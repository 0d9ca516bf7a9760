/*
 * Turns the command words into one action: two words run one test, one word runs everything,
 * lists, or runs one group, and any other count prints the usage. What is to be run is packed into
 * a call object for the second Run, which brackets it with RunStarted and RunCompleted; these
 * paths meet in RunGroup and RunSingleTest, which report their steps to the outputs. A
 * std::exception from a test becomes a failed result and the run goes on, while one raised
 * elsewhere ends the run and is reported by the first Run with the current group and test names.
 */
#include "TestFw/TestLauncher.h"

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTime.h"
#include "TestFw/CallAdapters.h"
#include "TestFw/TestResult.h"
#include "Utils/ExeName.h"

#include <cstdlib>
#include <iostream>

namespace TestFw
{
    namespace
    {
        // Each character cut to its low 8 bits.
        std::string NarrowLow8(const std::wstring& text)
        {
            std::string out;
            out.reserve(text.size());
            for (wchar_t c : text) out.push_back(static_cast<char>(c & 0xFF));
            return out;
        }

        // The program's file name without folder and extension.
        std::string ProgramStem()
        {
            // Before ExeName is set up, the usage text is printed with an empty program name.
            if (!Utils::ExeName::IsInitialized()) return std::string();
            return Utils::ExeName::Instance().ExePath().stem().string();
        }

        // The second command word as strtol reads it: 0 for text without a
        // leading number. A value outside int is kept as it is (and one
        // outside long long at its limit), so that it names no test.
        long long ReadTestNumber(const std::string& word)
        {
            // For example, 3 and 3rd both give 3, while abc and 0 both give 0. A test whose name
            // starts with a number other than zero can therefore be picked only by its position.
            return std::strtoll(word.c_str(), nullptr, 10);
        }
    }

    TestLauncher::TestLauncher(ITestFwOutputStream& out)
    {
        m_outputs.Add(&out);
    }

    TestLauncher::~TestLauncher() = default;

    void TestLauncher::AddOutput(ITestFwOutputStream& out)
    {
        m_outputs.Add(&out);
    }

    void TestLauncher::RegisterGroup(ITestGroup* pGroup)
    {
        ESS_ASSERT(pGroup != 0);
        // A TestGroup calls this from its constructor, when the derived part does not exist yet,
        // so nothing that relies on the derived class may be asked of the group here.
        ESS_ASSERT(FindByName(pGroup->getName()) == 0);
        m_groups.emplace_back(pGroup);
    }

    ITestGroup* TestLauncher::FindByName(const std::string& name) const
    {
        for (const auto& group : m_groups)
        {
            if (group->getName() == name) return group.get();
        }
        return nullptr;
    }

    void TestLauncher::Run(const Utils::ArgStringList& args)
    {
        std::string failure;
        try
        {
            if (args.size() == 2) ProcessTwoParams(args[0], args[1]);
            else if (args.size() == 1) ProcessSingleParam(args[0]);
            else ListHelp();
            return;
        }
        catch (const VerificationException& e)
        {
            // This exception carries wide text; it is narrowed so that both handlers fill the same
            // string, which is widened again for the report.
            failure = NarrowLow8(e.Msg());
        }
        catch (const std::exception& e)
        {
            failure = TestResult::MessageOf(e);
        }
        // Reached only after a caught exception, since the normal path returns inside the try
        // block.
        ESS::DoAssert(ESS::ToWide(ErrorMessage(failure)), ESS_HERE, true);
    }

    std::string TestLauncher::ErrorMessage(const std::string& text) const
    {
        std::string msg = "TestFw raised exception";
        // A failure in test a of group G reads: TestFw raised exception in group 'G' in test 'a',
        // with the text on the next line. Both names are cleared once a test completes, so a
        // failure in OnFullGroupCompleted after the last test names neither.
        if (!m_currGroupName.empty()) msg += " in group '" + m_currGroupName + "' ";
        if (!m_currTestName.empty()) msg += "in test '" + m_currTestName + "'";
        return msg + "\n" + text;
    }

    void TestLauncher::ProcessSingleParam(const std::string& word)
    {
        // The command words are compared before the group names, so a group named like one of them
        // cannot be run as a whole by its name.
        if (word == g_cmdAll)
        {
            Utils::VIMethod<TestLauncher> call(&TestLauncher::RunAll, *this);
            Run(call);
        }
        else if (word == g_cmdList)
        {
            ListGroups(true);
        }
        else if (word == g_cmdListFull)
        {
            ListGroups(false);
        }
        else if (ITestGroup* group = FindByName(word))
        {
            Utils::VIMethodWithParam<TestLauncher, ITestGroup*> call(&TestLauncher::RunAllInGroup, *this, group);
            Run(call);
        }
        else
        {
            std::cout << "Group " << word << " not found" << std::endl;
        }
    }

    void TestLauncher::ProcessTwoParams(const std::string& groupName, const std::string& testWord)
    {
        ITestGroup* group = FindByName(groupName);
        if (group == nullptr)
        {
            std::cout << "Group " << groupName << " not found" << std::endl;
            return;
        }
        // The number is checked against the group before it is narrowed, so
        // that a number past the int range never wraps onto a test.
        const long long number = ReadTestNumber(testWord);
        // In a group of 3 tests, the word 2 picks index 1, the words 4 and -1 leave test null, and
        // a word that reads as 0 is looked up as a name.
        ISingleTest* test = nullptr;
        if (number == 0) test = group->FindByName(testWord);
        else if (number >= 1 && number <= group->getTestsCount()) test = group->getTest(static_cast<int>(number) - 1);
        if (test == nullptr)
        {
            std::cout << "Test '" << testWord << "' not found" << std::endl;
            return;
        }
        Utils::VIMethodWithParam<TestLauncher, ISingleTest*> call(&TestLauncher::RunSingleTestInGroup, *this, test);
        Run(call);
    }

    void TestLauncher::ListHelp()
    {
        const std::string program = ProgramStem();
        std::cout << "Usage for " << program << ": " << std::endl;
        std::cout << "  Run all tests: " << program << " " << g_cmdAll << std::endl;
        std::cout << "  List all groups: " << program << " " << g_cmdList << std::endl;
        std::cout << "  List all groups and tests: " << program << " " << g_cmdListFull << std::endl;
        std::cout << "  Run one group: " << program << " GroupName" << std::endl;
        std::cout << "  Run one test: " << program << " GroupName TestNumber/TestName" << std::endl;
        std::cout << std::endl;
    }

    void TestLauncher::ListGroups(bool groupsOnly)
    {
        for (const auto& group : m_groups)
        {
            std::cout << group->getName() << " (tests " << group->getTestsCount() << ")" << std::endl;
            if (groupsOnly) continue;
            for (int i = 0; i < group->getTestsCount(); ++i)
            {
                // The number shown is the 1-based one that ProcessTwoParams accepts as the second
                // word.
                std::cout << "    #" << i + 1 << " \"" << group->getTest(i)->getName() << "\"" << std::endl;
            }
        }
    }

    void TestLauncher::Run(Utils::IVirtualInvoke& what)
    {
        m_outputs.RunMethodForEach(&ITestFwOutputStream::RunStarted, *this);
        // If this throws, RunCompleted is not sent. The XML output then still has its elements
        // open, which is the state its exit handler works from.
        what.Execute();
        m_outputs.RunMethodForEach(&ITestFwOutputStream::RunCompleted, *this);
    }

    void TestLauncher::RunAll()
    {
        for (const auto& group : m_groups) RunGroup(group.get(), nullptr);
    }

    void TestLauncher::RunAllInGroup(ITestGroup* pGroup)
    {
        RunGroup(pGroup, nullptr);
    }

    void TestLauncher::RunSingleTestInGroup(ISingleTest* pTest)
    {
        // The group is taken from the test itself, so the outputs receive the group events around
        // a single test too.
        RunGroup(&pTest->getGroup(), pTest);
    }

    void TestLauncher::RunGroup(ITestGroup* pGroup, ISingleTest* pTest)
    {
        ESS_ASSERT(pGroup != 0);
        m_outputs.RunMethodForEach(&ITestFwOutputStream::GroupStarted, *pGroup);
        if (pTest != nullptr)
        {
            RunSingleTest(*pTest);
        }
        else
        {
            // The count is read again after every test: a test may add tests.
            for (int i = 0; i < pGroup->getTestsCount(); ++i) RunSingleTest(*pGroup->getTest(i));
            // Left out for a single test, because a check on the whole group, such as the counter
            // sum in the self-test group, would fail after one test alone.
            pGroup->OnFullGroupCompleted();
        }
        m_outputs.RunMethodForEach(&ITestFwOutputStream::GroupCompleted, *pGroup);
    }

    void TestLauncher::RunSingleTest(ISingleTest& test)
    {
        TestResult result(&test);
        m_outputs.RunMethodForEach(&ITestFwOutputStream::TestStarted, test);
        // Read after TestStarted, so the time the outputs take there is not counted; retries made
        // inside Run are.
        const Platform::dword start = Platform::GetSystemTickCount();
        try
        {
            m_currGroupName = test.getGroup().getName();
            m_currTestName = test.getName();
            test.Run();
        }
        catch (const std::exception& e)
        {
            // The failure is only recorded here. Control goes on to TestCompleted, so the outputs
            // get a matching end event and the next test still runs.
            result.AbortedByException(e);
        }
        // Ticks wrap at 2^32: the unsigned difference is the elapsed time.
        const Platform::dword elapsed = Platform::GetSystemTickCount() - start;
        // For example, a start of 4294967290 and an end of 10 give 16.
        result.SetTestingTime(static_cast<int>(elapsed));
        m_outputs.RunMethodForEach(&ITestFwOutputStream::TestCompleted, test, result);
        // Left set when the test or an output threw past this point, so that
        // the failure names them.
        m_currGroupName.clear();
        m_currTestName.clear();
    }
}
