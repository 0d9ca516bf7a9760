#pragma once
// Utils::RemoveAllFromCont: removes from a sequence container every element
// that a predicate selects, keeping the order of the others, and returns how
// many it removed. Runs on the caller's thread, under whatever lock guards
// the container.

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace Utils
{
    template<class TCont, class TPred>
    std::size_t RemoveAllFromCont(TCont& cont, TPred pred)
    {
        const auto kept = std::remove_if(cont.begin(), cont.end(), pred);
        const auto removed = static_cast<std::size_t>(std::distance(kept, cont.end()));
        cont.erase(kept, cont.end());
        return removed;
    }
}
