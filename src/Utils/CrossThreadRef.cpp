/*
 * Builds the debug text for a reference's destroy list by joining the typeid name of each object
 * in list order; an empty list gives an empty string.
 */
#include "Utils/CrossThreadRef.h"

#include <boost/algorithm/string/join.hpp>

#include <typeinfo>
#include <vector>

namespace Utils
{
    namespace CtRefImpl
    {
        std::string DestroyListInfo(const boost::ptr_vector<IVirtualDestroy>& list)
        {
            std::vector<std::string> names;
            for (const IVirtualDestroy& item : list)
            {
                names.push_back(typeid(item).name());
            }
            return boost::algorithm::join(names, ", ");
        }
    }
}
