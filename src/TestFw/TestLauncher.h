#pragma once
// TestFw::TestLauncher: owns the test groups and runs what a command line of
// at most two words selects, reporting every run, group and test to its
// outputs:
//
//   (no word, or more than two)  the usage text
//   all                          every group, in registration order
//   list / listfull              the groups / the groups and their tests
//   G                            every test of group G, then its
//                                OnFullGroupCompleted
//   G N  or  G name              test number N (from 1) or the test of that
//                                name in group G
//
// A group or test that matches nothing prints "Group G not found" or
// "Test 'T' not found" on the standard output before anything runs; the
// outputs are not told. A failed test is reported and the run goes on. An
// exception that leaves the run (the watchdog's VerificationException, or
// any std::exception from an output) ends the process through a fatal
// assertion naming the group and test that were running.
//
// A host makes the launcher with one result output, may add the watchdog
// with AddOutput, registers its groups (each group's constructor hands
// itself over) and calls Run. Outputs must outlive the runs. Everything runs
// on the caller's thread; nothing is locked.

#include "ESS/Exceptions.h"
#include "TestFw/TestFwInterfaces.h"
#include "TestFw/TestFwOutputtersList.h"
#include "Utils/ArgStringList.h"
#include "Utils/VirtualInvoke.h"

#include <memory>
#include <string>
#include <vector>

namespace TestFw
{
    // The command words.
    inline const std::string g_cmdAll = "all";
    inline const std::string g_cmdList = "list";
    inline const std::string g_cmdListFull = "listfull";

    class TestLauncher : public ILauncher
    {
    public:
        // The watchdog's failure; the launcher turns it into the fatal end of
        // the run.
        class VerificationException : public ESS::Exception
        {
        public:
            using ESS::Exception::Exception;
        };

        explicit TestLauncher(ITestFwOutputStream& out);
        TestLauncher(const TestLauncher&) = delete;
        TestLauncher& operator=(const TestLauncher&) = delete;
        ~TestLauncher() override;

        // One more output, told after those before it; null or a second
        // copy is fatal.
        void AddOutput(ITestFwOutputStream& out);

        void RegisterGroup(ITestGroup* pGroup) override;

        // args: the command words, without the program path.
        void Run(const Utils::ArgStringList& args);

        // The group of exactly that name, or null.
        ITestGroup* FindByName(const std::string& name) const;

        // The steps of Run, each usable alone.
        void ListHelp();
        void ListGroups(bool groupsOnly);
        void RunAll();
        void RunAllInGroup(ITestGroup* pGroup);
        void RunSingleTestInGroup(ISingleTest* pTest);
        void RunGroup(ITestGroup* pGroup, ISingleTest* pTest);
        void RunSingleTest(ISingleTest& test);
        void Run(Utils::IVirtualInvoke& what);
        void ProcessSingleParam(const std::string& word);
        void ProcessTwoParams(const std::string& groupName, const std::string& testWord);

    private:
        // "TestFw raised exception[ in group 'G' ][in test 'T']\n" + text.
        std::string ErrorMessage(const std::string& text) const;

        std::vector<std::unique_ptr<ITestGroup>> m_groups;
        TestFwOutputtersList m_outputs;
        std::string m_currGroupName;
        std::string m_currTestName;
    };
}
