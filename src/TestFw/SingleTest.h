#pragma once
// TestFw::SingleTest: one test of a group: a name and the call that is the
// test. A test that fails a check (ESS::TutException) is run again until it
// passes or has been run `tries` times; the last failure stands. Any other
// exception fails it at once.
// TestFw::SingleTestDummi: a nameless placeholder that cannot run, for
// exercising outputs without a group.
//
// A test is owned by its group and runs on the launcher's thread.

#include "TestFw/TestFwInterfaces.h"
#include "Utils/VirtualInvoke.h"

#include <memory>
#include <string>

namespace TestFw
{
    class SingleTest : public ISingleTest
    {
    public:
        // A null call or an empty name is fatal; tries below 1 run once.
        SingleTest(ITestGroup& group, const std::string& name, std::unique_ptr<Utils::IVirtualInvoke> invoke,
                   int tries);
        SingleTest(const SingleTest&) = delete;
        SingleTest& operator=(const SingleTest&) = delete;

        void Run() override;
        const std::string& getName() const override { return m_name; }
        // Found on first use by the test's place in its group; fatal when the
        // group does not hold this test.
        int getTestNumber() override;
        std::string getGroupName() const override { return m_group.getName(); }
        ITestGroup& getGroup() override { return m_group; }

    private:
        ITestGroup& m_group;
        std::string m_name;
        std::unique_ptr<Utils::IVirtualInvoke> m_pInvoke;
        int m_testNumber = -1;
        int m_tries;
    };

    class SingleTestDummi : public ISingleTest
    {
    public:
        // Fatal "Unimplemented!".
        void Run() override;
        const std::string& getName() const override { return m_name; }
        int getTestNumber() override { return 0; }
        std::string getGroupName() const override { return std::string(); }
        // Fatal "Unimplemented!".
        ITestGroup& getGroup() override;

    private:
        std::string m_name;
    };
}
