#pragma once
// TestFw::StdOutput: the console result output. One line per group holding a
// mark per test ("." passed, "[N=X]" failed, N its position in the group),
// then the failures' texts and a summary:
//
//   Group: 
//   	a: .
//   	b: [2=X]
//
//   ---> group: Group, test: #2 'b'
//   Exception typeid: <mangled type>
//   Exception message: <what()>
//
//
//   tests summary: exceptions:1 ok:1
//
// Each run starts afresh. Called on the launcher's thread; the stream must
// outlive the output.

#include "TestFw/TestFwInterfaces.h"
#include "TestFw/TestResult.h"

#include <ostream>
#include <vector>

namespace TestFw
{
    class StdOutput : public ITestFwOutputStream
    {
    public:
        explicit StdOutput(std::ostream& stream) : m_stream(stream) {}
        StdOutput(const StdOutput&) = delete;
        StdOutput& operator=(const StdOutput&) = delete;

        void RunStarted(TestLauncher& launcher) override;
        void RunCompleted(TestLauncher& launcher) override;
        void GroupStarted(ITestGroup& group) override;
        void GroupCompleted(ITestGroup& group) override;
        void TestStarted(ISingleTest& test) override;
        void TestCompleted(ISingleTest& test, const TestResult& result) override;

        void PrintExceptionsList();

    private:
        std::ostream& m_stream;
        std::vector<TestResult> m_failures;
        int m_okCount = 0;
        int m_exceptionCount = 0;
    };
}
