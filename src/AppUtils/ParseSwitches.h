#pragma once
// AppUtils::ParseSwitches: reads an argument list made of switches ("--" and
// a name), each followed by its values, such as "--cr-crash-count 2 --cr-off".
// The crash reporter reads its own switches from the program's command line
// with it.
//
// A pure function; any thread.

#include <string>
#include <vector>

namespace AppUtils
{
    // One switch: its name without the leading "--", and the arguments that
    // follow it up to the next switch, in command-line order.
    struct CmdItem
    {
        std::wstring m_name;
        std::vector<std::wstring> m_values;
    };

    // m_error is empty on success; otherwise it says why the list is not a
    // switch list, and m_items is empty.
    struct SwitchParserResult
    {
        std::wstring m_error;
        std::vector<CmdItem> m_items;
    };

    // A switch is an argument of at least two characters beginning with "--".
    // The first argument must be a switch ("First arg is not switch"), and no
    // switch may have an empty name ("Empty switch"). A name may occur more
    // than once: each occurrence is an item of its own. No arguments give no
    // items and no error.
    SwitchParserResult ParseSwitches(const std::vector<std::wstring>& args);
}
