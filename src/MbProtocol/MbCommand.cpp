/*
 * Checks and searches the ordered type list: At turns a number into its entry, TypeToCommand does
 * the reverse, and Create decodes through At.
 */
#include "MbProtocol/MbCommand.h"

namespace MbProtocol
{
    CommandList::Info::Info(const std::string& typeName, CreateFn createFn, bool quiet)
        : m_typeName(typeName), m_createFn(std::move(createFn)), m_quiet(quiet)
    {
        // Tests the member, since createFn has been moved from.
        ESS_ASSERT(m_createFn);
    }

    const CommandList::Info& CommandList::At(CommandId id) const
    {
        const std::int32_t i = id;
        // The sign is tested before the cast, which would turn -1 into a huge index.
        if (i < 0 || static_cast<std::size_t>(i) >= m_types.size())
        {
            ESS_HALT(L"Utils::ValidateIndex(m_types, i)");
        }
        return m_types[static_cast<std::size_t>(i)];
    }

    CommandId CommandList::TypeToCommand(const std::string& typeName) const
    {
        for (std::size_t i = 0; i < m_types.size(); ++i)
        {
            if (m_types[i].m_typeName == typeName) return static_cast<std::int32_t>(i);
        }
        return CommandId();
    }

    RecordPtr CommandList::Create(CommandId id, const Utils::ByteArray& payload) const
    {
        return At(id).m_createFn(payload);
    }
}
