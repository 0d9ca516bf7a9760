#pragma once
// The building blocks of the built-in test framework.
//
//  - TestFw::ILauncher: what a group sees of the launcher that owns it; a
//    group hands itself over with RegisterGroup from its constructor.
//  - TestFw::ITestGroup: a named, ordered list of single tests.
//  - TestFw::ISingleTest: one named test; Run() throws to fail. A failed
//    check throws ESS::TutException (TUT_ASSERT), which the test may be
//    allowed to retry; any other std::exception fails it at once.
//  - TestFw::ITestFwOutputStream: one receiver of a run's events (a result
//    output or the watchdog). The launcher calls every output, in order, on
//    the thread that runs the tests.
//
// Everything here lives on the thread that runs the launcher.

#include "Utils/IBasicInterface.h"

#include <string>

namespace TestFw
{
    class ISingleTest;
    class ITestGroup;
    class TestLauncher;
    class TestResult;

    class ILauncher : public Utils::IBasicInterface
    {
    public:
        // Takes ownership of group (made on the heap). Null, or a group whose
        // name is registered already, is fatal.
        virtual void RegisterGroup(ITestGroup* group) = 0;
    };

    class ITestGroup : public Utils::IBasicInterface
    {
    public:
        virtual const std::string& getName() const = 0;
        virtual int getTestsCount() const = 0;
        // index from 0; an index past the end is fatal, a negative one throws
        // std::out_of_range.
        virtual ISingleTest* getTest(int index) = 0;
        // The first test of exactly that name, or null.
        virtual ISingleTest* FindByName(const std::string& name) = 0;
        // Called after every test of the group ran in a whole-group run.
        virtual void OnFullGroupCompleted() = 0;
    };

    class ISingleTest : public Utils::IBasicInterface
    {
    public:
        virtual void Run() = 0;
        virtual const std::string& getName() const = 0;
        // The test's 1-based position in its group.
        virtual int getTestNumber() = 0;
        virtual std::string getGroupName() const = 0;
        virtual ITestGroup& getGroup() = 0;
    };

    class ITestFwOutputStream : public Utils::IBasicInterface
    {
    public:
        virtual void RunStarted(TestLauncher& launcher) = 0;
        virtual void RunCompleted(TestLauncher& launcher) = 0;
        virtual void GroupStarted(ITestGroup& group) = 0;
        virtual void GroupCompleted(ITestGroup& group) = 0;
        virtual void TestStarted(ISingleTest& test) = 0;
        virtual void TestCompleted(ISingleTest& test, const TestResult& result) = 0;
    };
}
