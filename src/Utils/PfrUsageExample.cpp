/*
 * Prints one sample record twice, first on one line with the default form of doubles, then one
 * value per line with one decimal. The record nests structs and a vector and mixes narrow and wide
 * strings, so it passes through each branch of the value writer.
 */
#include "Utils/TextSelfTests.h"

#include "Utils/PfrToString.h"

#include <boost/describe/enum.hpp>

#include <string>
#include <vector>

namespace Utils::Pfr
{
    namespace
    {
        enum TagMode
        {
            Relative = 0,
            Absolute = 1,
        };
        // Describes the enumerators for the cast that ToString applies to enumerations; a new
        // enumerator belongs in this list too.
        BOOST_DESCRIBE_ENUM(TagMode, Relative, Absolute)

        struct Point
        {
            std::wstring m_name;
            TagMode m_mode;
            double m_value;
        };

        struct PfrItem
        {
            int m_a;
            int m_b;
            int m_c;
            Point m_point;
            int m_end;
        };

        // Must stay an aggregate: a user-declared constructor would fail the writer's
        // static_assert.
        struct Example
        {
            std::string m_name;
            int m_year;
            std::vector<PfrItem> m_items;
            int m_end;
        };

        void Print(FmtOutput& out, const Options& options)
        {
            const Example example{"Rezo",
                                  1978,
                                  {{1, 2, 3, {L"x1", Absolute, 0.01}, 0}, {0, 1, 1, {L"m0", Relative, -3.19}, 0}},
                                  0};
            out.Output(ToString(example, options));
            out.Output(std::wstring());
        }
    }

    void UsageExample(FmtOutput& out)
    {
        Print(out, Options{Options::OneLine, L""});
        Print(out, Options{Options::OneValuePerLine, L":.1f"});
    }
}
