#pragma once
// iCore::MsgParam and iCore::MsgSimple: messages that call one member
// function of their owner (which is also their destination), with one stored
// argument or without. Made on any thread; run on the owner's thread after
// the destination checks of iCore::MsgBase.
//
// m_keepParam false: a pointer argument belongs to the message, which deletes
// it, and the message cannot be cloned. true: the argument is only borrowed,
// and clones may be made (timers post clones of their event).

#include "ESS/ErrorsSubsystem.h"
#include "Utils/DeleteIfPointer.h"
#include "iCore/MsgBase.h"

#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace iCore
{
    template<class TOwner, class TFn, class TParam>
    class MsgParam : public MsgBase
    {
    public:
        MsgParam(TOwner owner, TFn fn, TParam param, bool keepParam)
            : MsgBase(owner), m_owner(owner), m_fn(fn), m_param(std::move(param)), m_keepParam(keepParam)
        {
        }

        ~MsgParam() override
        {
            if constexpr (std::is_pointer_v<TParam>)
            {
                if (!m_keepParam)
                {
                    Utils::Detail::TryDeletePointer::Do(m_param);
                }
            }
        }

        void Execute() override
        {
            CheckDestination();
            SignatureCheck();
            (m_owner->*m_fn)(m_param);
        }

        // Fatal "m_keepParam" for a message that owns its argument.
        MsgBase* Clone() override
        {
            if (!m_keepParam)
            {
                ESS_HALT(L"m_keepParam");
            }
            return new MsgParam(m_owner, m_fn, m_param, true);
        }

        // "Msg <owner type> param <argument type>", both mangled.
        std::string TypeName() override
        {
            const char* const parts[] = {"Msg ", typeid(TOwner).name(), " param ", typeid(TParam).name()};
            std::string name;
            for (const char* part : parts)
            {
                name += part;
            }
            return name;
        }

    private:
        TOwner m_owner;
        TFn m_fn;
        TParam m_param;
        bool m_keepParam;
    };

    template<class TOwner, class TFn>
    class MsgSimple : public MsgBase
    {
    public:
        MsgSimple(TOwner owner, TFn fn) : MsgBase(owner), m_owner(owner), m_fn(fn) {}

        void Execute() override
        {
            CheckDestination();
            SignatureCheck();
            (m_owner->*m_fn)();
        }

        MsgBase* Clone() override { return new MsgSimple(m_owner, m_fn); }

        std::string TypeName() override
        {
            std::string name = "Msg ";
            name += typeid(TOwner).name();
            return name;
        }

    private:
        TOwner m_owner;
        TFn m_fn;
    };
}
