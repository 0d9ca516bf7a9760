#pragma once
// Utils::IniFileSection: one named section of an INI file and its items in
// file order. The section owns its items; the file owns its sections.
//
// Filled once when the file is read, then only read; one thread at a time.

#include "ESS/Exceptions.h"
#include "Utils/IniFileItem.h"
#include "Utils/ManagedList.h"

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

namespace Utils
{
    class IniFileSection
    {
    public:
        // A required item is missing.
        class ItemNotFound : public ESS::Exception
        {
        public:
            using ESS::Exception::Exception;
        };

        // Raises IniFileParseError "Bad identificator <name>" for a name
        // that breaks the identifier rule.
        explicit IniFileSection(const std::string& name);
        ~IniFileSection();

        IniFileSection(const IniFileSection&) = delete;
        IniFileSection& operator=(const IniFileSection&) = delete;

        const std::string& Name() const { return m_name; }

        std::size_t ItemCount() const;
        // The item at index (fatal when out of range).
        const IniFileItem& Item(std::size_t index) const;

        // The first item of that name (compared byte for byte), or null.
        const IniFileItem* FindItem(const std::string& name) const;

        // The value of the named item; when there is none, defaultValue, or
        // ItemNotFound when defaultValue is null.
        std::string GetItemValue(const std::string& name, const char* defaultValue) const;

        // Raises ItemNotFound "Item not found, name <name>".
        [[noreturn]] void ThrowItemNotFound(const std::string& name) const;

        // Appends the item (a null one is fatal). With checkDuplicate, an
        // item of a name already present is the parse error
        // "Duplicate item <name>".
        void AddItem(std::unique_ptr<IniFileItem> pItem, bool checkDuplicate);

    private:
        std::string m_name;
        ManagedList<IniFileItem> m_items;
        // The first item of each name: look-ups and the duplicate check stay
        // cheap however many items a file holds.
        std::unordered_map<std::string, const IniFileItem*> m_firstByName;
    };
}
