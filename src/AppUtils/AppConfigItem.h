#pragma once
// AppUtils::AppConfigItem: one configuration value as config.ini and the
// printed configuration see it: the member's name, its key in the file, a
// description, and a getter and setter that speak configuration text. The
// setter converts the text and stores it in the value the item is bound to
// (an option's cell or a member of an extension section's record).
//
// Items are plain values, copied or moved whole; the configuration owns its
// list of them. They are made and applied on the start-up thread.
//
// AppUtils::MakeFieldFileName: the rule that turns a member name into its
// key ("m_logToFile" gives "LogToFile"), and AppUtils::BindAppConfigItem,
// which makes the item of one value; both shared by the options and by the
// extension sections.

#include "AppUtils/AppCfgConv.h"

#include <boost/function.hpp>

#include <string>
#include <type_traits>

namespace AppUtils
{
    struct AppConfigItem
    {
        std::string m_name;
        std::string m_fileName;
        std::string m_description;
        // Empty function objects are never called silently: calling one is
        // the fatal "boost::bad_function_call".
        boost::function<std::string()> m_getter;
        boost::function<void(const std::string&)> m_setter;
    };

    // A name that starts with "m_" and is longer than that loses the prefix
    // and gets its next letter upper-cased (ASCII only): "m_a" gives "A",
    // "m_MAUStartTimeout" gives "MAUStartTimeout". Any other name, "m_" alone
    // and "am_x" included, comes back unchanged.
    std::string MakeFieldFileName(const std::string& name);

    // The item of the value that `value` points to (a raw or shared pointer,
    // which the getter and setter keep): key by MakeFieldFileName, text by
    // the AppCfgConv rules of the value's type.
    template<class TPtr>
    AppConfigItem BindAppConfigItem(const std::string& name, const std::string& description, TPtr value)
    {
        using T = std::remove_cvref_t<decltype(*value)>;
        return AppConfigItem{
            name,
            MakeFieldFileName(name),
            description,
            [value]() { return AppCfgConv::ToString(*value); },
            [value](const std::string& text) { *value = AppCfgConv::FromString<T>(text); },
        };
    }
}
