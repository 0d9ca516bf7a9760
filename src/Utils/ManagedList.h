#pragma once
// Utils::ManagedList: an indexed list of pointers to heap objects of type T.
// An owning list deletes every object it drops (on shrinking, range deletion,
// replacement and destruction); a list may also allow null slots. Both flags are fixed at
// construction. Every misuse (an index out of range, a null item where none
// is allowed, an inconsistent range) is a fatal assert.
//
// No lock: a list belongs to one thread at a time, like the object holding it.

#include "ESS/ErrorsSubsystem.h"

#include <cstddef>
#include <vector>

namespace Utils
{
    template<class T>
    class ManagedList
    {
    public:
        ManagedList(bool ownsItems, bool allowNullItems)
            : m_ownsItems(ownsItems), m_allowNullItems(allowNullItems)
        {
        }

        ~ManagedList()
        {
            Resize(0);
        }

        ManagedList(const ManagedList&) = delete;
        ManagedList& operator=(const ManagedList&) = delete;

        // The list takes the object when it owns its items.
        void Add(T* item)
        {
            if (!m_allowNullItems)
            {
                ESS_ASSERT(item != 0);
            }
            m_list.push_back(item);
        }

        // Appends count null slots.
        void AddEmptyItems(std::size_t count)
        {
            ESS_ASSERT(m_allowNullItems);
            m_list.reserve(m_list.size() + count);
            m_list.insert(m_list.end(), count, nullptr);
        }

        // The stored pointer; null for an empty slot. The object stays the list's.
        T* operator[](std::size_t index) const
        {
            ESS_ASSERT(index < m_list.size());
            return m_list[index];
        }

        // Stores pNewItem in a slot; an owning list deletes the object it
        // replaces. Storing the pointer the slot already holds changes nothing.
        void Set(std::size_t indx, T* pNewItem)
        {
            ESS_ASSERT(IndexInRange(indx));
            if (!m_allowNullItems)
            {
                ESS_ASSERT(pNewItem != 0);
            }
            if (m_list[indx] == pNewItem)
            {
                return;
            }
            if (m_ownsItems)
            {
                delete m_list[indx];
            }
            m_list[indx] = pNewItem;
        }

        // Grows with null slots (only where allowed) or deletes the items
        // beyond newSize.
        void Resize(std::size_t newSize)
        {
            if (newSize == m_list.size())
            {
                return;
            }
            if (newSize > m_list.size())
            {
                ESS_ASSERT(m_allowNullItems);
                m_list.resize(newSize, nullptr);
            }
            else
            {
                DeleteRange(newSize, m_list.size());
            }
            ESS_ASSERT(m_list.size() == newSize);
        }

        // Deletes (when owning) and removes the items of [from, to).
        void DeleteRange(std::size_t from, std::size_t to)
        {
            ESS_ASSERT(from < m_list.size());
            ESS_ASSERT(to <= m_list.size());
            ESS_ASSERT(from <= to);

            for (std::size_t i = from; i < to; ++i)
            {
                DoDelete(i, false);
            }
            if (from != to)
            {
                m_list.erase(m_list.begin() + from, m_list.begin() + to);
            }
        }

        // Deletes the object of a slot (when owning); with erase the slot goes too.
        void DoDelete(std::size_t index, bool erase)
        {
            ESS_ASSERT(IndexInRange(index));
            if (m_ownsItems)
            {
                delete m_list[index];
                m_list[index] = nullptr;
            }
            if (erase)
            {
                m_list.erase(m_list.begin() + index);
            }
        }

        bool IndexInRange(std::size_t index) const
        {
            return index < m_list.size();
        }

        std::size_t Size() const
        {
            return m_list.size();
        }

    private:
        bool m_ownsItems;
        bool m_allowNullItems;
        std::vector<T*> m_list;
    };
}
