#pragma once
// Call objects (Utils::IVirtualInvoke) over member and free functions. Each
// stores what the call needs and makes the call in Execute(). They carry the
// tests of a group and the launcher's notifications to its outputs.
//
//  - Utils::VIMethod<C>: obj.fn()
//  - Utils::VIMethodWithParam<C, P>: obj.fn(p), p held by value
//  - Utils::VIMethodWithRefParam<C, P>: obj.fn(*p), p held by pointer
//  - Utils::VIMethodWithTwoParam<C, P1, P2>: obj.fn(*p1, p2), p1 held by
//    pointer, p2 by value (a copy)
//  - Utils::VIFunctionWithParam<P>: fn(p), p held by value
//
// The object and the referenced parameters must outlive the call object.
// One thread at a time.

#include "Utils/VirtualInvoke.h"

namespace Utils
{
    template<class C>
    class VIMethod : public IVirtualInvoke
    {
    public:
        using Fn = void (C::*)();

        VIMethod(Fn fn, C& obj) : m_fn(fn), m_obj(obj) {}
        void Execute() override { (m_obj.*m_fn)(); }

    private:
        Fn m_fn;
        C& m_obj;
    };

    template<class C, class P>
    class VIMethodWithParam : public IVirtualInvoke
    {
    public:
        using Fn = void (C::*)(P);

        VIMethodWithParam(Fn fn, C& obj, const P& param) : m_fn(fn), m_obj(obj), m_param(param) {}
        void Execute() override { (m_obj.*m_fn)(m_param); }

    private:
        Fn m_fn;
        C& m_obj;
        P m_param;
    };

    template<class C, class P>
    class VIMethodWithRefParam : public IVirtualInvoke
    {
    public:
        using Fn = void (C::*)(P&);

        VIMethodWithRefParam(Fn fn, C& obj, P& param) : m_fn(fn), m_obj(obj), m_param(&param) {}
        void Execute() override { (m_obj.*m_fn)(*m_param); }

    private:
        Fn m_fn;
        C& m_obj;
        P* m_param;
    };

    template<class C, class P1, class P2>
    class VIMethodWithTwoParam : public IVirtualInvoke
    {
    public:
        using Fn = void (C::*)(P1&, const P2&);

        VIMethodWithTwoParam(Fn fn, C& obj, P1& param1, const P2& param2)
            : m_fn(fn), m_obj(obj), m_param1(&param1), m_param2(param2)
        {
        }

        void Execute() override { (m_obj.*m_fn)(*m_param1, m_param2); }

    private:
        Fn m_fn;
        C& m_obj;
        P1* m_param1;
        P2 m_param2;
    };

    template<class P>
    class VIFunctionWithParam : public IVirtualInvoke
    {
    public:
        using Fn = void (*)(P);

        VIFunctionWithParam(Fn fn, const P& param) : m_fn(fn), m_param(param) {}
        void Execute() override { m_fn(m_param); }

    private:
        Fn m_fn;
        P m_param;
    };
}
