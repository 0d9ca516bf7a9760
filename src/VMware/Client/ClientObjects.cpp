/*
 * Keeps owned objects in one list under a mutex. Both ways of emptying it swap the list into a
 * local while locked and destroy that local after unlocking. Clear also sets m_clear, which turns
 * later additions away; ExitCleanup leaves that flag alone.
 */
#include "VMware/Client/ClientObjects.h"

#include "Platform/PlatformTypeName.h"

#include <string>
#include <typeinfo>

namespace VMware::Client
{
    ClientObjects::ClientObjects(ZevLogV2::Log& parent) : m_log(parent, "ClientObjects") {}

    ClientObjects::~ClientObjects()
    {
        ExitCleanup();
    }

    void ClientObjects::Add(std::unique_ptr<Utils::IVirtualDestroy> object)
    {
        std::unique_lock lock(m_mutex);
        if (m_clear)
        {
            // The mutex isn't recursive, so it is released before the object's destructor runs,
            // which might call back into this class.
            lock.unlock();
            m_log.Add(*ZevLogV2::g_warning, "Object added after the clear is destroyed: {}",
                      Platform::FormatTypeidName(typeid(*object).name()));
            object.reset();
            return;
        }
        if (m_thread)
        {
            m_thread->Assert();
        }
        else
        {
            m_thread.emplace(false);
        }
        m_arr.push_back(std::move(object));
    }

    void ClientObjects::Clear()
    {
        Objects objects;
        {
            std::lock_guard lock(m_mutex);
            if (m_clear)
            {
                m_log.Add(*ZevLogV2::g_warning, "multiple clear");
                return;
            }
            if (!m_thread)
            {
                // The checker is created before the first push, so without one the list must be
                // empty.
                ESS_ASSERT(m_arr.empty());
            }
            else if (!m_thread->Current())
            {
                m_log.Add(*ZevLogV2::g_warning,
                          "Clear on another thread than the one that entered the plug-in, {} obj destroyed here",
                          m_arr.size());
            }
            // Set in the same locked section as the swap: a racing Add either lands in the swapped
            // list or sees the flag.
            m_clear = true;
            if (m_thread)
            {
                m_thread->SetEmpty();
            }
            objects.swap(m_arr);
        }
        DestroyInReverse(std::move(objects));
    }

    void ClientObjects::ExitCleanup()
    {
        Objects objects;
        {
            std::lock_guard lock(m_mutex);
            // Makes repeated calls harmless, such as the destructor's after an earlier cleanup.
            if (m_arr.empty())
            {
                return;
            }
            std::string names;
            for (const auto& object : m_arr)
            {
                names += (names.empty() ? "" : "\n") + Platform::FormatTypeidName(typeid(*object).name());
            }
            m_log.Add(*ZevLogV2::g_warning, "DriverCore delayed cleanup for {} obj:\n{}", m_arr.size(), names);
            if (m_thread)
            {
                m_thread->SetEmpty();
            }
            objects.swap(m_arr);
        }
        DestroyInReverse(std::move(objects));
    }

    void ClientObjects::DestroyInReverse(Objects objects)
    {
        // A vector's own destructor guarantees no element order, hence the explicit pops: A, B, C
        // go as C, B, A.
        while (!objects.empty())
        {
            objects.pop_back();
        }
    }
}
