#pragma once
// TestFw::TestGroup<T>: the base of a group of tests, written as a class T
// that derives from TestGroup<T>. A registration function creates T on the
// heap with the launcher; the constructor hands the group to the launcher,
// which owns it from then on. Tests are then added in the order in which
// they are numbered and run:
//
//     class NetGroup : public TestFw::TestGroup<NetGroup>
//     {
//     public:
//         explicit NetGroup(TestFw::ILauncher& launcher) : TestGroup(launcher, "Net") {}
//         void Loop(int blocks);
//     };
//
//     void RegisterTestGroup(TestFw::ILauncher& launcher)
//     {
//         auto* group = new NetGroup(launcher);   // owned by the launcher
//         group->Add("free function", &FreeTest);
//         group->AddEx("free function with a value", &FreeTestWith, 16);
//         group->AddMethod("member", &NetGroup::Check);
//         group->AddMethodEx("member with a value", &NetGroup::Loop, 8);
//     }
//
// A test fails by throwing: TUT_ASSERT (Utils/TutAssert.h) throws
// ESS::TutException, which is retried when the test was added with tries
// above 1; any other std::exception fails the test at once. T may override
// OnFullGroupCompleted for a check after a whole-group run.
//
// A group lives on the launcher's thread. Its constructor must not throw
// once the group is registered.

#include "ESS/ErrorsSubsystem.h"
#include "TestFw/CallAdapters.h"
#include "TestFw/SingleTest.h"
#include "TestFw/TestFwInterfaces.h"

#include <boost/function.hpp>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace TestFw
{
    template<class T>
    class TestGroup : public ITestGroup
    {
    public:
        TestGroup(ILauncher& launcher, const std::string& name) : m_name(name)
        {
            launcher.RegisterGroup(this);
        }

        TestGroup(const TestGroup&) = delete;
        TestGroup& operator=(const TestGroup&) = delete;

        const std::string& getName() const override { return m_name; }
        int getTestsCount() const override { return static_cast<int>(m_tests.size()); }

        ISingleTest* getTest(int index) override
        {
            ESS_ASSERT(index < (int)m_tests.size());
            if (index < 0) throw std::out_of_range("TestGroup::getTest: negative index");
            return m_tests[static_cast<std::size_t>(index)].get();
        }

        ISingleTest* FindByName(const std::string& name) override
        {
            for (const auto& test : m_tests)
            {
                if (test->getName() == name) return test.get();
            }
            return nullptr;
        }

        void OnFullGroupCompleted() override {}

        // Appends test and owns it; a second test of the same name is fatal.
        void Register(std::unique_ptr<ISingleTest> p)
        {
            ESS_ASSERT(p != nullptr);
            ESS_ASSERT(FindByName(p->getName()) == 0);
            m_tests.push_back(std::move(p));
        }

        // The group as the class that derives from it; fatal when it is not.
        T& getBase()
        {
            if (m_pBase == nullptr) m_pBase = dynamic_cast<T*>(this);
            ESS_ASSERT(m_pBase != 0);
            return *m_pBase;
        }

        void Add(const std::string& name, const boost::function<void ()>& fn, int tries = 1)
        {
            AddCall(name, Utils::VirtualInvoke::Create(fn), tries);
        }

        template<class P>
        void AddEx(const std::string& name, void (*fn)(P), const std::type_identity_t<P>& param, int tries = 1)
        {
            AddCall(name, std::make_unique<Utils::VIFunctionWithParam<P>>(fn, param), tries);
        }

        void AddMethod(const std::string& name, void (T::*fn)(), int tries = 1)
        {
            AddCall(name, std::make_unique<Utils::VIMethod<T>>(fn, getBase()), tries);
        }

        template<class P>
        void AddMethodEx(const std::string& name, void (T::*fn)(P), const std::type_identity_t<P>& param,
                         int tries = 1)
        {
            AddCall(name, std::make_unique<Utils::VIMethodWithParam<T, P>>(fn, getBase(), param), tries);
        }

    private:
        void AddCall(const std::string& name, std::unique_ptr<Utils::IVirtualInvoke> call, int tries)
        {
            Register(std::make_unique<SingleTest>(*this, name, std::move(call), tries));
        }

        std::string m_name;
        std::vector<std::unique_ptr<ISingleTest>> m_tests;
        T* m_pBase = nullptr;
    };
}
