// Utils::VirtDestroyList: owns type-erased objects and destroys them newest
// first, also those added while it destroys.

#include "Utils/VirtDestroyList.h"

#include <boost/ptr_container/exception.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
    using Journal = std::vector<std::string>;

    // Writes its name into the journal when destroyed, and can hand a new
    // object to a list from its destructor.
    class Tracked : public Utils::IVirtualDestroy
    {
    public:
        Tracked(Journal& journal, std::string name, Utils::VirtDestroyList* addOnDestroy = nullptr)
            : m_journal(journal), m_name(std::move(name)), m_addOnDestroy(addOnDestroy)
        {
        }

        ~Tracked() override
        {
            m_journal.push_back(m_name);
            if (m_addOnDestroy != nullptr)
            {
                m_addOnDestroy->Add(std::make_unique<Tracked>(m_journal, m_name + "/late"));
            }
        }

    private:
        Journal& m_journal;
        std::string m_name;
        Utils::VirtDestroyList* m_addOnDestroy;
    };

    TEST(VirtDestroyListTest, DestroysNewestFirst)
    {
        struct Case
        {
            const char* name;
            std::vector<std::string> added;
            int addsOnDestroy;    // index of the object that adds one when destroyed, or -1
            Journal expected;
        };
        const Case cases[] = {
            {"empty", {}, -1, {}},
            {"three", {"1", "2", "3"}, -1, {"3", "2", "1"}},
            {"added while destroying goes next", {"1", "2", "3"}, 1, {"3", "2", "2/late", "1"}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            Journal journal;
            {
                auto list = std::make_unique<Utils::VirtDestroyList>();
                for (std::size_t i = 0; i < c.added.size(); ++i)
                {
                    Utils::VirtDestroyList* adds = static_cast<int>(i) == c.addsOnDestroy ? list.get() : nullptr;
                    list->Add(std::make_unique<Tracked>(journal, c.added[i], adds));
                }
                // Owned through the type-erased handle, as entries return it.
                std::unique_ptr<Utils::IVirtualDestroy> handle = std::move(list);
                EXPECT_TRUE(journal.empty());
            }
            EXPECT_EQ(journal, c.expected);
        }
    }

    TEST(VirtDestroyListTest, NullObjectIsRefused)
    {
        Journal journal;
        {
            Utils::VirtDestroyList list;
            list.Add(std::make_unique<Tracked>(journal, "1"));
            try
            {
                list.Add(nullptr);
                ADD_FAILURE() << "a null object was accepted";
            }
            catch (const boost::bad_pointer& e)
            {
                EXPECT_STREQ(e.what(), "Null pointer in 'push_back()'");
            }
            list.Add(std::make_unique<Tracked>(journal, "2"));
        }
        EXPECT_EQ(journal, (Journal{"2", "1"}));
    }
}
