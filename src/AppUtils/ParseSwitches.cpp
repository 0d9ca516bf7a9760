/*
 * Walks the arguments once, opening an item at each switch and giving other arguments to the item
 * opened last. An error found midway discards the items gathered so far.
 */
#include "AppUtils/ParseSwitches.h"

namespace AppUtils
{
    namespace
    {
        bool IsSwitch(const std::wstring& arg)
        {
            // One dash is not enough, so "-1" can be a switch's value.
            return arg.size() >= 2 && arg[0] == L'-' && arg[1] == L'-';
        }
    }

    SwitchParserResult ParseSwitches(const std::vector<std::wstring>& args)
    {
        SwitchParserResult result;
        if (args.empty()) return result;
        if (!IsSwitch(args.front()))
        {
            result.m_error = L"First arg is not switch";
            return result;
        }
        for (const std::wstring& arg : args)
        {
            if (!IsSwitch(arg))
            {
                // back() has an item to return because the first argument was already checked to
                // be a switch.
                result.m_items.back().m_values.push_back(arg);
                continue;
            }
            if (arg.size() == 2)
            {
                result.m_items.clear();
                result.m_error = L"Empty switch";
                return result;
            }
            result.m_items.push_back(CmdItem{arg.substr(2), {}});
        }
        return result;
    }
}
