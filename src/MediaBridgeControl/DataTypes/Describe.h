#pragma once
// MediaBridgeControl::Describe: the description of a control record, built
// from (name, member) pairs in body order:
//
//     return Describe(this, "m_name", &m_name, "m_start", &m_start);
//
// Used only inside MakeMetaInfo, on the calling thread.

#include "ZevMeta/ZevMetaObject.h"

namespace MediaBridgeControl
{
    namespace details
    {
        inline void AddFields(ZevMeta::Info&) {}

        template<class M, class... Rest>
        void AddFields(ZevMeta::Info& info, const char* name, const M* member, Rest... rest)
        {
            info.Add(name, member);
            AddFields(info, rest...);
        }
    }

    template<class T, class... Fields>
    ZevMeta::InfoPtr Describe(const T* record, Fields... fields)
    {
        auto info = boost::make_shared<ZevMeta::Info>(record);
        details::AddFields(*info, fields...);
        return info;
    }
}
