/*
 * Writes progress marks as the events arrive and collects failed results, so that their full texts
 * can be printed together once the run ends. RunStarted clears the list and both counters, which
 * lets one object serve several runs.
 */
#include "TestFw/StdOutput.h"

namespace TestFw
{
    void StdOutput::RunStarted(TestLauncher&)
    {
        m_failures.clear();
        m_okCount = 0;
        m_exceptionCount = 0;
    }

    void StdOutput::RunCompleted(TestLauncher&)
    {
        if (!m_failures.empty())
        {
            m_stream << std::endl;
            PrintExceptionsList();
        }
        m_stream << std::endl;
        m_stream << "tests summary:";
        if (m_exceptionCount > 0) m_stream << " exceptions:" << m_exceptionCount;
        m_stream << " ok:" << m_okCount << std::endl;
    }

    void StdOutput::GroupStarted(ITestGroup& group)
    {
        m_stream << group.getName() << ": ";
    }

    void StdOutput::GroupCompleted(ITestGroup&)
    {
        m_stream << std::endl;
    }

    void StdOutput::TestStarted(ISingleTest& test)
    {
        m_stream << std::endl << "\t" << test.getName() << ": ";
    }

    void StdOutput::TestCompleted(ISingleTest& test, const TestResult& result)
    {
        if (result.IsOk())
        {
            // The flush makes the mark visible at once, even if the next test hangs or ends the
            // process.
            m_stream << "." << std::flush;
            ++m_okCount;
            return;
        }
        m_stream << "[" << test.getTestNumber() << "=X]" << std::flush;
        ++m_exceptionCount;
        // The launcher's result is a local that is gone after the test, so a copy is stored for
        // the final list.
        m_failures.push_back(result);
    }

    void StdOutput::PrintExceptionsList()
    {
        for (const TestResult& failure : m_failures) m_stream << failure.getFullInfo() << std::endl;
    }
}
