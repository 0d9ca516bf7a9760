#pragma once
// Utils::Pfr: writes a structured value as one wide text, on one line or one
// value per line with indentation. Records (aggregates, whose fields are
// enumerated by Boost.PFR in declaration order) are written in braces,
// std::vector in brackets; strings are quoted with apostrophes (nothing is
// escaped), numbers and described enumerations go through LexicalCast, and
// doubles optionally through an fmt format such as ":.1f".
//
//   Utils::Pfr::ToString(record, {Utils::Pfr::Options::OneLine, L":.1f"})
//     gives  { 'Rezo', 1978, [  ] }
//
// Each conversion builds its own Context; any thread.

#include "ESS/ErrorsSubsystem.h"
#include "Utils/LexicalCastV2.h"

#include <boost/pfr/core.hpp>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace Utils::Pfr
{
    struct Options
    {
        enum Mode
        {
            OneLine = 0,            // any value other than OneValuePerLine
            OneValuePerLine = 1,    // indented by four spaces per level
        };

        int mode;
        // fmt format for doubles without braces (":.1f"); empty:
        // LexicalCast.
        std::wstring floatFormat;
    };

    // The text of one conversion so far.
    class Context
    {
    public:
        explicit Context(const Options& options) : m_options(options) {}

        // Opens a nested value with its bracket.
        void ScopeBegin(wchar_t bracket);

        // Closes it; last tells whether it was its parent's last value. One
        // value per line, more closings than openings are a fatal assert.
        void ScopeEnd(wchar_t bracket, bool last);

        // Writes one leaf value.
        void ValueAdd(const std::wstring& value, bool last);

        const Options& GetOptions() const { return m_options; }
        const std::wstring& Text() const { return m_text; }

    private:
        bool OneValuePerLine() const { return m_options.mode == Options::OneValuePerLine; }
        std::wstring Indent() const { return std::wstring(m_indentLevel * 4, L' '); }

        Options m_options;
        std::wstring m_text;
        std::uint64_t m_indentLevel = 0;
    };

    namespace details
    {
        // Leaf texts: strings in apostrophes (narrow ones decoded from the
        // system locale), doubles by the options' float format.
        std::wstring Conv(const std::string& value, const Options& options);
        std::wstring Conv(const std::wstring& value, const Options& options);
        std::wstring Conv(double value, const Options& options);

        template<class T>
        struct IsVector : std::false_type {};

        template<class T, class TAlloc>
        struct IsVector<std::vector<T, TAlloc>> : std::true_type {};

        // The writer of every kind of value.
        template<class T>
        void ToStringImpl(Context& ctx, const T& value, bool last)
        {
            if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::wstring> ||
                          std::is_same_v<T, double>)
            {
                ctx.ValueAdd(Conv(value, ctx.GetOptions()), last);
            }
            else if constexpr (std::is_same_v<T, int> || std::is_enum_v<T>)
            {
                ctx.ValueAdd(LexicalCast<std::wstring>(value), last);
            }
            else if constexpr (IsVector<T>::value)
            {
                ctx.ScopeBegin(L'[');
                for (size_t i = 0; i < value.size(); ++i)
                {
                    ToStringImpl(ctx, value[i], i + 1 == value.size());
                }
                ctx.ScopeEnd(L']', last);
            }
            else
            {
                static_assert(std::is_class_v<T> && std::is_aggregate_v<T>,
                              "records are aggregates; other types have no writer");
                constexpr size_t fieldCount = boost::pfr::tuple_size_v<T>;
                ctx.ScopeBegin(L'{');
                boost::pfr::for_each_field(value, [&ctx](const auto& field, size_t i) {
                    ToStringImpl(ctx, field, i + 1 == fieldCount);
                });
                ctx.ScopeEnd(L'}', last);
            }
        }
    }

    // The whole value, written as its parent's last value.
    template<class T>
    std::wstring ToString(const T& value, const Options& options)
    {
        Context ctx(options);
        details::ToStringImpl(ctx, value, true);
        return ctx.Text();
    }
}
