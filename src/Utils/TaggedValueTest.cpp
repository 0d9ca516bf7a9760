// The named entry "TaggedValueTest": shows that a tagged string is built
// from, copied and assigned from its underlying string type. It checks
// nothing at run time.

#include "Utils/AppEntry.h"
#include "Utils/Tagged.h"

#include <string>

namespace Utils
{
    namespace
    {
        struct IdTag;
        using Id = Tagged<IdTag, std::string>;

        int Run(const ArgStringList&)
        {
            const Id id(std::string("id"));
            (void)Id(id);
            Id first(id);
            Id second(id);
            second = std::string("blah");
            (void)first;
            return 0;
        }

        const AppEntryItem _("TaggedValueTest", &Run, true);
    }
}
