#pragma once
// Utils::VirtDestroyList: owns a list of type-erased objects and destroys them
// newest first, so that an object added later (which may use the earlier
// ones) goes first. Objects added while the list is being destroyed are
// destroyed too. The list is owned by whoever holds it (often as an
// IVirtualDestroy itself) and is used by one thread at a time.

#include "Utils/IBasicInterface.h"

#include <boost/noncopyable.hpp>
#include <boost/ptr_container/ptr_vector.hpp>
#include <memory>

namespace Utils
{
    class VirtDestroyList : public IVirtualDestroy, boost::noncopyable
    {
    public:
        VirtDestroyList() = default;
        ~VirtDestroyList() override;

        // Takes ownership of obj; a null obj raises boost::bad_pointer
        // ("Null pointer in 'push_back()'") and nothing is added.
        void Add(std::unique_ptr<IVirtualDestroy> obj);

    private:
        boost::ptr_vector<IVirtualDestroy> m_list;   // in order of addition
    };
}
