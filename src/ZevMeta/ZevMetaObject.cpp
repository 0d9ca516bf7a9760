/*
 * Finds a record's description by its dynamic type name in a locked map, making it on a miss, and
 * clears or dumps the record by walking it with a processor.
 */
#include "ZevMeta/ZevMetaObject.h"

#include "Utils/LockGuard.h"
#include "ZevMeta/ZevMetaDispatcher.h"
#include "ZevMeta/ZevMetaObjectClearProcessor.h"
#include "ZevMeta/ZevMetaToStringProcessor.h"

#include <typeinfo>

namespace ZevMeta
{
    Platform::Mutex DefaultMetaCache::m_mutex;
    std::map<std::string, InfoPtr> DefaultMetaCache::m_infos;

    InfoPtr DefaultMetaCache::Get(const std::string& typeName)
    {
        Utils::LockGuard lock(m_mutex);
        const auto it = m_infos.find(typeName);
        // The result is copied before the lock is released.
        return (it == m_infos.end()) ? InfoPtr() : it->second;
    }

    void DefaultMetaCache::Put(InfoPtr info)
    {
        ESS_ASSERT(info);
        Utils::LockGuard lock(m_mutex);
        // The pointer moves only inside emplace, after TypeName() has run.
        m_infos.emplace(info->TypeName(), std::move(info));     // the first one stored stays
    }

    InfoPtr ObjectBase::MetaInfo() const
    {
        // Put stores under TypeName(), so a later lookup hits only if that equals this key.
        const std::string key = typeid(*this).name();
        if (InfoPtr cached = MetaInfoFromCache(key)) return cached;

        // Made outside the lock: two threads that miss together both make
        // one, and each uses its own.
        InfoPtr p = MakeMetaInfo();
        ESS_ASSERT(p != 0);
        MetaInfoToCache(p);
        return p;
    }

    void ObjectBase::Clear()
    {
        ZevMetaObjectClearProcessor proc;
        DispatchMeta(this, proc, true);
    }

    std::wstring ObjectBase::ToString() const
    {
        // An empty string still counts as custom text; only boost::none leads to the walk.
        if (boost::optional<std::wstring> custom = CustomToString()) return *custom;

        ZevMetaToStringProcessor proc;
        DispatchMeta(const_cast<ObjectBase*>(this), proc, true);     // the dump only reads
        return proc.Result();
    }
}
