#pragma once
// TestFw::TestResult: the outcome of one run of one test: passed, or the
// exception that ended it (its what(), the mangled run-time type name of its
// dynamic type, and for an ESS exception its location), with the running
// time. The launcher makes one per test run and hands a copy to every output.
//
// A plain value; the test it names must outlive it.

#include <exception>
#include <string>

namespace TestFw
{
    class ISingleTest;

    class TestResult
    {
    public:
        explicit TestResult(ISingleTest* test = nullptr);

        // Marks the test failed by e.
        void AbortedByException(const std::exception& e);

        // The message of e: for a system exception its own message in UTF-8
        // (its what() is the whole report, with the stack trace), else what().
        static std::string MessageOf(const std::exception& e);
        void SetTestingTime(int ms) { m_testingTimeMs = ms; }

        // Fatal when there is no test.
        ISingleTest& Test() const;
        bool IsOk() const { return m_testOK; }
        // Fatal when the test passed.
        const std::string& ExceptionMsg() const;
        const std::string& ExceptionType() const { return m_exceptionType; }
        const std::string& Location() const { return m_location; }
        // Milliseconds; -1 until the test has run.
        int TestingTime() const { return m_testingTimeMs; }

        // The failure text of the console output:
        // "---> group: G, test: #N 'name'\n", and for a failed test
        // "Exception typeid: T\nException message: M\n".
        std::string getFullInfo() const;

    private:
        ISingleTest* m_pTest;
        bool m_testOK = true;
        std::string m_exceptionMsg;
        std::string m_exceptionType;
        std::string m_location;
        int m_testingTimeMs = -1;
    };
}
