#pragma once
// AppUtils::CfgExtSect<T>: a configuration extension section. A subsystem
// declares its options as the public members of a plain record T (defaults
// in T's constructor), describes them with BOOST_DESCRIBE_STRUCT, and keeps
// one static CfgExtSect<T>:
//
//   struct BridgeCfg { int m_listenPort = 0; std::string m_host; };
//   BOOST_DESCRIBE_STRUCT(BridgeCfg, (), (m_listenPort, m_host))
//   AppUtils::CfgExtSect<BridgeCfg> g_bridgeCfg;
//
// Its constructor registers a factory with the process's registry; when the
// configuration is built, the factory makes the record and hands out one item
// per member (key "ListenPort" for m_listenPort), and config.ini's values are
// written straight into the record. From then on the record is read through
// operator-> from any thread; Get tells a value set in the file from a
// default. A value that does not convert is refused alone: the member keeps
// its default, Get answers nothing, and the configuration still loads. Reaching the record before the configuration made it is a fatal
// assert ("m_sect").
//
// AppUtils::CfgMetaConv::MakeInfo: the items of a described record's members.

#include "AppUtils/AppConfigItem.h"
#include "AppUtils/CfgExtensions.h"
#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTypeName.h"

#include <boost/describe/members.hpp>
#include <boost/describe/modifiers.hpp>
#include <boost/mp11/algorithm.hpp>
#include <boost/optional.hpp>

#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace AppUtils
{
    namespace CfgMetaConv
    {
        // The public members of T, in the order its description lists them.
        template<class T>
        using PublicMembers = boost::describe::describe_members<T, boost::describe::mod_public>;

        // One item per public member of T, in declaration order, bound to the
        // members of `record` (which must outlive the items); no descriptions.
        template<class T>
        std::vector<AppConfigItem> MakeInfo(T& record)
        {
            std::vector<AppConfigItem> items;
            boost::mp11::mp_for_each<PublicMembers<T>>(
                [&](auto member) { items.push_back(BindAppConfigItem(member.name, std::string(), &(record.*member.pointer))); });
            return items;
        }
    }

    template<class T>
    class CfgExtSect
    {
    public:
        CfgExtSect()
        {
            GetGlobalCfgExt().Register([this]() { return MakeSect(); });
        }

        CfgExtSect(const CfgExtSect&) = delete;
        CfgExtSect& operator=(const CfgExtSect&) = delete;

        const T* operator->() const
        {
            ESS_ASSERT(m_sect);
            return m_sect.get();
        }

        // The member's value when config.ini holds its key with a value that
        // converted, else nothing (the member then holds its default).
        template<class TMember>
        boost::optional<TMember> Get(TMember T::*member) const
        {
            ESS_ASSERT(m_sect);
            const std::string key = GetMemberName(member);
            const CfgExtensions& extensions = GetGlobalCfgExt();
            if (!extensions.GetRawValue(key) || extensions.IsRefused(key))
            {
                return boost::none;
            }
            return (*m_sect).*member;
        }

        // The member's key in config.ini.
        template<class TMember>
        static std::string GetMemberName(TMember T::*member)
        {
            std::string name;
            boost::mp11::mp_for_each<CfgMetaConv::PublicMembers<T>>(
                [&](auto described)
                {
                    if constexpr (std::is_same_v<std::remove_cv_t<decltype(described.pointer)>, TMember T::*>)
                    {
                        if (described.pointer == member) name = described.name;
                    }
                });
            ESS_ASSERT(!name.empty());
            return MakeFieldFileName(name);
        }

    private:
        // The factory: runs once, at the registry's first Get.
        CfgExtensions::SectInfo MakeSect()
        {
            ESS_ASSERT(!m_sect);
            m_sect = std::make_unique<T>();
            return CfgExtensions::SectInfo{Platform::FormatTypeidName(typeid(T).name()), CfgMetaConv::MakeInfo(*m_sect)};
        }

        std::unique_ptr<T> m_sect;
    };
}
