#pragma once
// TestFw::TestFwXMLOutput: the XML result log, written as the run goes and
// indented with one tab per open element:
//
//   <TestLog>
//   	<TestSuite name="Group">
//   		<TestCase name="a">
//   			<FatalError file="" line="0"><![CDATA[ message ]]></FatalError>
//   			<TestingTime>12</TestingTime>
//   		</TestCase>
//   	</TestSuite>
//   </TestLog>
//
// Names and messages are escaped (markup characters as entities; control
// characters other than CR and LF, and bytes of 0x80 and above, dropped).
// When the process ends abnormally while elements are open, the exit
// handler writes the exit text as a FatalError and closes every element, so
// the log stays well-formed. The destructor closes nothing.
//
// Called on the launcher's thread; the exit handler runs on the thread that
// ends the process. The stream must outlive the output.

#include "Platform/PlatformExit.h"
#include "TestFw/TestFwInterfaces.h"
#include "Utils/Notification.h"

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace TestFw
{
    // The element names.
    inline const std::string g_testLog = "TestLog";
    inline const std::string g_testSuite = "TestSuite";
    inline const std::string g_testCase = "TestCase";

    class TestFwXMLOutput : public ITestFwOutputStream
    {
    public:
        explicit TestFwXMLOutput(std::ostream& stream);
        TestFwXMLOutput(const TestFwXMLOutput&) = delete;
        TestFwXMLOutput& operator=(const TestFwXMLOutput&) = delete;
        ~TestFwXMLOutput() override;

        void RunStarted(TestLauncher& launcher) override;
        void RunCompleted(TestLauncher& launcher) override;
        void GroupStarted(ITestGroup& group) override;
        void GroupCompleted(ITestGroup& group) override;
        void TestStarted(ISingleTest& test) override;
        void TestCompleted(ISingleTest& test, const TestResult& result) override;

        // n tabs.
        void Offset(std::size_t n);
        void Push(const std::string& name);
        void Push(const std::string& name, const std::string& attribute, const std::string& value);
        // Closes the innermost element and returns its name; with none open,
        // writes nothing and returns an empty name.
        std::string Pop();
        void PopAll();
        // Stage 1 of an abnormal exit: the exit text as a FatalError, then
        // every open element closed.
        void ExitHandler(const Platform::ExitInformation& info);

    private:
        void LineEnd();

        std::ostream& m_stream;
        std::vector<std::string> m_open;
        Utils::NotificationHandle m_exitHandle;
    };
}
