/*
 * Registers a group of tests that uses the four ways TestGroup offers to add a test, and also
 * covers the output list and the watchdog. The first six tests each add 1 to GCounter, directly or
 * through the group's m_counter pointer, and OnFullGroupCompleted then expects 6.
 * RegisterTestGroup sets the counter to zero, so the sum holds for one whole-group run per
 * registration.
 */
#include "TestFw/TestFwSelfTest.h"

#include "ESS/ErrorsSubsystem.h"
#include "TestFw/StdOutput.h"
#include "TestFw/TestGroup.h"
#include "TestFw/TestLauncher.h"
#include "TestFw/TestFwOutputtersList.h"
#include "TestFw/TestResult.h"
#include "TestFw/TestVerification.h"
#include "Utils/TutAssert.h"

#include <iostream>
#include <memory>

namespace TestFw
{
    namespace
    {
        // The sum of tests 1 to 6 of the group; checked after a whole run.
        int GCounter = 0;

        void TestFn1()
        {
            ++GCounter;
        }

        void TestFn2(int value)
        {
            GCounter += value;
        }

        void TestFn3(const char*)
        {
            ++GCounter;
        }

        class Group : public TestGroup<Group>
        {
        public:
            explicit Group(ILauncher& launcher) : TestGroup(launcher, "TestFwSelf") {}

            void TestFn4()
            {
                ++*m_counter;
            }

            void TestFn5(int value)
            {
                *m_counter += value;
            }

            // Fails its first n runs with a check; a group run afterwards
            // passes at once, since the count lives with the group.
            void TestDontStopWithTUT(int n)
            {
                // The count goes up before the check can throw. With n = 1 the first run reads 0
                // and throws before it reaches the sum; the retry reads 1, passes and adds 1.
                const int calls = m_calls++;
                if (calls < n) TUT_ASSERT(0 && "Some time critical test failed");
                ++*m_counter;
            }

            void OnFullGroupCompleted() override
            {
                ESS_ASSERT(GCounter == 6);
            }

            const char* UserData() const { return m_userData; }

        private:
            int* m_counter = &GCounter;
            const char* m_userData = "Zoo";
            int m_calls = 0;
        };

        // Counts the TestStarted and TestCompleted calls it receives.
        class TestOutput : public ITestFwOutputStream
        {
        public:
            void RunStarted(TestLauncher&) override {}
            void RunCompleted(TestLauncher&) override {}
            void GroupStarted(ITestGroup&) override {}
            void GroupCompleted(ITestGroup&) override {}
            void TestStarted(ISingleTest&) override { ++m_calls; }
            void TestCompleted(ISingleTest&, const TestResult&) override { ++m_calls; }

            int getCalls() const { return m_calls; }

        private:
            int m_calls = 0;
        };

        // The output-list checks, run by the constructor: one output held
        // by value, one on the heap.
        class OutputterListTest
        {
        public:
            OutputterListTest() : m_pT(std::make_unique<TestOutput>())
            {
                // The list stores addresses only. It is the last member, so it is destroyed before
                // the two outputs it points to.
                m_list.Add(&m_t);
                m_list.Add(m_pT.get());
                // A placeholder is enough here, because TestOutput counts calls and never looks at
                // the test.
                SingleTestDummi test;
                m_list.RunMethodForEach(&ITestFwOutputStream::TestStarted, test);
                TUT_ASSERT(m_t.getCalls() == 1);
                TUT_ASSERT(m_pT->getCalls() == 1);
                // The temporary TestResult lives until the whole call ends, so both outputs
                // receive a live object.
                m_list.RunMethodForEach(&ITestFwOutputStream::TestCompleted, test, TestResult(&test));
                TUT_ASSERT(m_t.getCalls() == 2);
                TUT_ASSERT(m_pT->getCalls() == 2);
            }

        private:
            TestOutput m_t;
            std::unique_ptr<TestOutput> m_pT;
            TestFwOutputtersList m_list;
        };
    }

    void TestFwOutputtersListTest()
    {
        OutputterListTest test;
    }

    void RegisterTestGroup(ILauncher& launcher)
    {
        auto* group = new Group(launcher);  // owned by the launcher from here on
        // The counter is process-wide and may still hold the sum of an earlier registration.
        GCounter = 0;
        // The values are n = 1 and tries = 2. With a single try the one failure would stand, and
        // the sum would end at 5.
        group->AddMethodEx("TUT assert on first try", &Group::TestDontStopWithTUT, 1, 2);
        group->Add("Simple method", &TestFn1);
        group->AddEx("Method with one param", &TestFn2, 1);
        // The parameter type comes from TestFn3 alone, and the text is a literal, so the stored
        // pointer stays valid for as long as the test exists.
        group->AddEx("Method with one param ptr", &TestFn3, group->UserData());
        group->AddMethod("Method of object", &Group::TestFn4);
        group->AddMethodEx("Method of object with param", &Group::TestFn5, 1);
        group->Add("TestFwOutputtersList test", &TestFwOutputtersListTest);
        group->Add("TestVerification tests", &TestVerification::SelfTests);
    }

    void SelfTest()
    {
        // Declared before the launcher, which keeps its address, so that it is destroyed after the
        // launcher.
        StdOutput output(std::cout);
        TestLauncher launcher(output);
        RegisterTestGroup(launcher);
        launcher.Run(Utils::ArgStringList());
    }
}
