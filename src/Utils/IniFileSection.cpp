/*
 * Holds the items in a list in file order, which owns them, and beside it a map that points at the
 * first item of each name and answers look-ups. AddItem is the one place that fills both, so the
 * two stay in step.
 */
#include "Utils/IniFileSection.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/IniFileUtils.h"

#include <boost/any.hpp>

namespace Utils
{
    IniFileSection::IniFileSection(const std::string& name)
        : m_name(name), m_items(true, false)
    {
        // Line -1 leaves position and data out of the message; an empty name passes the rule.
        IniFileUtils::VerifyIdentificator(name, -1, "");
    }

    IniFileSection::~IniFileSection() = default;

    std::size_t IniFileSection::ItemCount() const
    {
        return m_items.Size();
    }

    const IniFileItem& IniFileSection::Item(std::size_t index) const
    {
        return *m_items[index];
    }

    const IniFileItem* IniFileSection::FindItem(const std::string& name) const
    {
        const auto found = m_firstByName.find(name);
        return found == m_firstByName.end() ? nullptr : found->second;
    }

    std::string IniFileSection::GetItemValue(const std::string& name, const char* defaultValue) const
    {
        if (const IniFileItem* item = FindItem(name))
        {
            // An item present with an empty value gives that empty string, not the default.
            return item->m_value;
        }
        if (defaultValue == nullptr)
        {
            ThrowItemNotFound(name);
        }
        return defaultValue;
    }

    void IniFileSection::ThrowItemNotFound(const std::string& name) const
    {
        ESS_THROW_PAYLOAD(ItemNotFound, ESS::ToWide("Item not found, name " + name), boost::any());
    }

    void IniFileSection::AddItem(std::unique_ptr<IniFileItem> pItem, bool checkDuplicate)
    {
        ESS_ASSERT(pItem != 0);
        // An existing entry is left alone, so without checkDuplicate a later item of the same name
        // is reachable by index only. With it, the throw comes before the list is touched, and
        // pItem still owns and frees the rejected item.
        const bool first = m_firstByName.try_emplace(pItem->m_name, pItem.get()).second;
        if (checkDuplicate && !first)
        {
            IniFileUtils::ThrowParseError("Duplicate item " + pItem->m_name, -1, "");
        }
        m_items.Add(pItem.release());
    }
}
