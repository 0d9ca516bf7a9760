#include "Utils/VirtDestroyList.h"

namespace Utils
{
    VirtDestroyList::~VirtDestroyList()
    {
        // pop_back takes the entry out before the returned owner destroys it,
        // so an object added from inside a destructor becomes the new last
        // entry and is destroyed next.
        while (!m_list.empty())
        {
            m_list.pop_back();
        }
    }

    void VirtDestroyList::Add(std::unique_ptr<IVirtualDestroy> obj)
    {
        m_list.push_back(std::move(obj));
    }
}
