/*
 * Runs the registered section factories once, on the first request for items, and keeps their
 * result, next to the raw-value reader and the refused keys that lookups consult later.
 */
#include "AppUtils/CfgExtensions.h"

#include "ESS/ErrorsSubsystem.h"

namespace AppUtils
{
    void CfgExtensions::Register(const ExtFn& fn)
    {
        ESS_ASSERT(fn);
        m_exts.push_back(fn);
    }

    void CfgExtensions::Init(const GetRawValueFn& fn)
    {
        ESS_ASSERT(fn && !m_rawValueFn);
        m_rawValueFn = fn;
    }

    std::vector<AppConfigItem> CfgExtensions::Get()
    {
        if (!m_items)
        {
            std::vector<AppConfigItem> items;
            for (const ExtFn& ext : m_exts)
            {
                SectInfo info = ext();
                items.insert(items.end(), std::make_move_iterator(info.m_items.begin()),
                             std::make_move_iterator(info.m_items.end()));
            }
            // Kept only after the last factory has returned, so a factory that throws leaves
            // m_items unset.
            m_items = std::move(items);
        }
        return *m_items;
    }

    boost::optional<std::string> CfgExtensions::GetRawValue(const std::string& key) const
    {
        ESS_ASSERT(m_rawValueFn);
        return m_rawValueFn(key);
    }

    void CfgExtensions::Refuse(const std::string& key)
    {
        m_refusedKeys.insert(key);
    }

    bool CfgExtensions::IsRefused(const std::string& key) const
    {
        return m_refusedKeys.count(key) != 0;
    }

    CfgExtensions& GetGlobalCfgExt()
    {
        // Built on the first call, so static initialisers of other source files can register in
        // whatever order they run.
        static CfgExtensions g_cfgExt;
        return g_cfgExt;
    }
}
