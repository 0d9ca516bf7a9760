#pragma once
// ZevMeta::TypedCall: runs the handler of a simple type id (0 to 14) on an
// untyped pointer to a value of that type. A handler turns the pointer back
// into its type and calls one typed callback of a processor (a field or a
// vector item). The table is constant and made once per handler kind, so a
// dispatch is one indexed call; an id without a handler is fatal.

#include "ESS/ErrorsSubsystem.h"
#include "Utils/ByteArray.h"
#include "ZevMeta/ZevMetaEnum.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>
#include <utility>

namespace ZevMeta
{
    // The member types of the ids 0 to 14, in id order.
    using SimpleFieldTypes = std::tuple<bool, unsigned char, short, int, long, unsigned short, unsigned int,
                                        unsigned long, float, double, std::string, std::wstring, Utils::ByteArray,
                                        EnumValue, SmartEnum>;

    // TContext::Call<T>(void* value, const TContext&) is the handler of T.
    template<class TContext>
    class TypedCall
    {
    public:
        using Handler = void (*)(void*, const TContext&);

        static void Dispatch(std::int32_t id, void* p, const TContext& context)
        {
            if (id < 0 || static_cast<std::size_t>(id) >= c_table.size())
            {
                ESS_HALT(L"Can't dispatch type " + std::to_wstring(id));
                std::abort();
            }
            c_table[static_cast<std::size_t>(id)](p, context);
        }

    private:
        static constexpr std::size_t c_count = std::tuple_size_v<SimpleFieldTypes>;

        template<std::size_t... I>
        static constexpr std::array<Handler, c_count> MakeTable(std::index_sequence<I...>)
        {
            return {&TContext::template Call<std::tuple_element_t<I, SimpleFieldTypes>>...};
        }

        static constexpr std::array<Handler, c_count> c_table = MakeTable(std::make_index_sequence<c_count>{});
    };
}
