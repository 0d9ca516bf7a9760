#pragma once
// Shared fixtures of the framework's tests:
//  - RecordingOutput: an output that writes each event it receives as one
//    line ("run+", "group+ G", "test+ t", "test- t ok", "test- t fail: msg",
//    "group- G", "run-").
//  - ScriptedGroup: a group whose tests are lambdas; it counts its
//    OnFullGroupCompleted calls.
//  - CoutCapture: what the launcher writes on the standard output while it
//    lives.
//  - WatchedLauncher: a launcher with a recording output and a watchdog.
//  - Args: a command line of words.

#include "TestFw/TestGroup.h"
#include "TestFw/TestLauncher.h"
#include "TestFw/TestResult.h"
#include "TestFw/TestVerification.h"

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace TestFwTests
{
    class RecordingOutput : public TestFw::ITestFwOutputStream
    {
    public:
        void RunStarted(TestFw::TestLauncher&) override { m_events.push_back("run+"); }
        void RunCompleted(TestFw::TestLauncher&) override { m_events.push_back("run-"); }
        void GroupStarted(TestFw::ITestGroup& g) override { m_events.push_back("group+ " + g.getName()); }
        void GroupCompleted(TestFw::ITestGroup& g) override { m_events.push_back("group- " + g.getName()); }
        void TestStarted(TestFw::ISingleTest& t) override { m_events.push_back("test+ " + t.getName()); }

        void TestCompleted(TestFw::ISingleTest& t, const TestFw::TestResult& r) override
        {
            m_events.push_back("test- " + t.getName() + (r.IsOk() ? " ok" : " fail: " + r.ExceptionMsg()));
            m_results.push_back(r);
        }

        std::vector<std::string> m_events;
        std::vector<TestFw::TestResult> m_results;
    };

    class ScriptedGroup : public TestFw::TestGroup<ScriptedGroup>
    {
    public:
        ScriptedGroup(TestFw::ILauncher& launcher, const std::string& name) : TestGroup(launcher, name) {}

        void OnFullGroupCompleted() override { ++m_fullRuns; }

        int m_fullRuns = 0;
    };

    class CoutCapture
    {
    public:
        CoutCapture() : m_old(std::cout.rdbuf(m_text.rdbuf())) {}
        ~CoutCapture() { std::cout.rdbuf(m_old); }
        CoutCapture(const CoutCapture&) = delete;
        CoutCapture& operator=(const CoutCapture&) = delete;

        std::string Text() const { return m_text.str(); }

    private:
        std::ostringstream m_text;
        std::streambuf* m_old;
    };

    struct WatchedLauncher
    {
        explicit WatchedLauncher(unsigned int timeoutMs) : watchdog(timeoutMs), launcher(output)
        {
            launcher.AddOutput(watchdog);
        }

        WatchedLauncher(bool silent, Utils::AtomicBool* timedOut, unsigned int timeoutMs)
            : watchdog(silent, timedOut, timeoutMs), launcher(output)
        {
            launcher.AddOutput(watchdog);
        }

        RecordingOutput output;
        TestFw::TestVerification watchdog;
        TestFw::TestLauncher launcher;
    };

    inline Utils::ArgStringList Args(const std::vector<std::string>& words)
    {
        Utils::ArgStringList args;
        for (const std::string& w : words) args.push_back(w);
        return args;
    }
}
