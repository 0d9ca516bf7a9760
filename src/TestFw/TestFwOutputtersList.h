#pragma once
// TestFw::TestFwOutputtersList: the launcher's outputs, in insertion order,
// not owned. RunMethodForEach calls one output operation on each of them in
// order, each through a call object made, executed and dropped at once.
//
// Used on the launcher's thread only.

#include "TestFw/CallAdapters.h"
#include "TestFw/TestFwInterfaces.h"

#include <type_traits>
#include <vector>

namespace TestFw
{
    class TestFwOutputtersList
    {
    public:
        // A null output or one added already is fatal.
        void Add(ITestFwOutputStream* pOutputter);
        // The output's index, or -1.
        int Find(const ITestFwOutputStream* pOutputter) const;

        template<class P>
        void RunMethodForEach(void (ITestFwOutputStream::*fn)(P&), std::type_identity_t<P>& param)
        {
            for (ITestFwOutputStream* out : m_list)
            {
                Utils::VIMethodWithRefParam<ITestFwOutputStream, P>(fn, *out, param).Execute();
            }
        }

        template<class P1, class P2>
        void RunMethodForEach(void (ITestFwOutputStream::*fn)(P1&, const P2&), std::type_identity_t<P1>& param1,
                              const std::type_identity_t<P2>& param2)
        {
            for (ITestFwOutputStream* out : m_list)
            {
                Utils::VIMethodWithTwoParam<ITestFwOutputStream, P1, P2>(fn, *out, param1, param2).Execute();
            }
        }

    private:
        std::vector<ITestFwOutputStream*> m_list;
    };
}
