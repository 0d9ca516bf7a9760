/*
 * Decides whether the host's table can be used, from its raw bytes and not through either struct
 * type. Both overloads of IsValid pass their own texts to one shared check, which stops at the
 * first failure. The magic value affects the note alone, so an unexpected one does not fail the
 * table.
 */
#include "OrvaneVdi/Client/VMwarePlugin/WtsCheck.h"

#include <fmt/format.h>

#include <cstring>

namespace libVMware
{
    namespace
    {
        // Copies the bytes, so the table needs no particular alignment or type. The caller must
        // know that offset + sizeof(T) bytes are readable.
        template<class T>
        T ReadAt(const void* table, std::size_t offset)
        {
            T value;
            std::memcpy(&value, static_cast<const unsigned char*>(table) + offset, sizeof(value));
            return value;
        }

        // The texts of one form of the table.
        struct FormTexts
        {
            const char* emptyTable;
            const char* tooSmall;
            const char* magicPrefix;
        };

        WtsCheckRes Check(const void* table, const FormTexts& texts)
        {
            WtsCheckRes res;
            if (!table)
            {
                res.error = texts.emptyTable;
                return res;
            }
            // Read before any size is known: a table that is not null must have at least these
            // four bytes.
            const auto size = ReadAt<UINT>(table, 0);
            // The magic lies beyond the 40 bytes: read it only when the host's
            // table holds all four of its bytes.
            if (size >= c_entryPointsMagicOffset + sizeof(UINT))
            {
                const auto magic = ReadAt<UINT>(table, c_entryPointsMagicOffset);
                res.note = fmt::format(", {}has magic number '{:#x}' that is {}expected", texts.magicPrefix, magic,
                                       magic == c_entryPointsExMagic ? "" : "not ");
            }
            if (size < c_entryPointsSize)
            {
                res.error = texts.tooSmall;
                return res;
            }
            // The order does not show in the result, as a null at any of the four offsets gives
            // the same error.
            for (std::size_t offset : {24, 8, 16, 32})
            {
                if (!ReadAt<void*>(table, offset))
                {
                    res.error = "empty pointer";
                    return res;
                }
            }
            res.ok = true;
            return res;
        }
    }

    std::string WtsCheckRes::ToString() const
    {
        // A failure can carry a note too: a 44-byte table with a null pointer gives "failed 'empty
        // pointer', has magic number ...".
        return fmt::format("{}{}", ok ? std::string("ok") : fmt::format("failed '{}'", error), note);
    }

    WtsCheckRes IsValid(CHANNEL_ENTRY_POINTS* table)
    {
        return Check(table, FormTexts{"empty pointer", "cbSize less than required", ""});
    }

    WtsCheckRes IsValid(_CHANNEL_ENTRY_POINTS_EX* table)
    {
        return Check(table, FormTexts{"empty ex pointer", "cbSize less than required for ex", "ex "});
    }
}
