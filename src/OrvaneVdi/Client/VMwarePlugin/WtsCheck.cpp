#include "OrvaneVdi/Client/VMwarePlugin/WtsCheck.h"

#include <fmt/format.h>

#include <cstring>

namespace libVMware
{
    namespace
    {
        template<class T>
        T ReadAt(const void* table, std::size_t offset)
        {
            T value;
            std::memcpy(&value, static_cast<const unsigned char*>(table) + offset, sizeof(value));
            return value;
        }
    }

    std::string WtsCheckRes::ToString() const
    {
        return fmt::format("{}{}", ok ? std::string("ok") : fmt::format("failed '{}'", error), note);
    }

    WtsCheckRes CheckEntryTable(const void* table, bool ex)
    {
        WtsCheckRes res;
        if (!table)
        {
            res.error = ex ? "empty ex pointer" : "empty pointer";
            return res;
        }
        const auto size = ReadAt<UINT>(table, 0);
        // The magic lies beyond the 40 bytes: read it only when the host's
        // table holds all four of its bytes.
        if (size >= c_entryPointsMagicOffset + sizeof(UINT))
        {
            const auto magic = ReadAt<UINT>(table, c_entryPointsMagicOffset);
            res.note = fmt::format(", {}has magic number '{:#x}' that is {}expected", ex ? "ex " : "", magic,
                                   magic == c_entryPointsExMagic ? "" : "not ");
        }
        if (size < c_entryPointsSize)
        {
            res.error = ex ? "cbSize less than required for ex" : "cbSize less than required";
            return res;
        }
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
