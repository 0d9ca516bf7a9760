#pragma once
// AppUtils::CfgExtensions: the registry of configuration extension sections.
// A subsystem with options of its own registers a section factory (usually
// through an AppUtils::CfgExtSect object); the configuration, while it is
// being built, hands the registry its raw-value reader (Init) and takes the
// items of every section (Get), which it then loads from config.ini like its
// own options.
//
// One registry per process, GetGlobalCfgExt(), made on first use and
// destroyed at exit. Registration runs during static initialisation, Init
// Get and Refuse on the start-up thread inside the configuration's
// constructor; afterwards only lookups happen, from any thread. No lock of
// its own.
// Misuse (an empty factory or reader, a second reader, a lookup before Init)
// is a fatal assert.

#include "AppUtils/AppConfigItem.h"

#include <boost/function.hpp>
#include <boost/optional.hpp>

#include <set>
#include <string>
#include <vector>

namespace AppUtils
{
    class CfgExtensions
    {
    public:
        // What a section factory returns.
        struct SectInfo
        {
            std::string m_name;                 // the section record's type name (informational)
            std::vector<AppConfigItem> m_items; // one per member, in member order
        };

        using ExtFn = boost::function<SectInfo()>;
        using GetRawValueFn = boost::function<boost::optional<std::string>(const std::string& key)>;

        // Appends a factory; it runs at the first Get, never before. A factory
        // registered after that is never run.
        void Register(const ExtFn& fn);

        // Stores the configuration's raw-value reader; only one, ever.
        void Init(const GetRawValueFn& fn);

        // The items of all sections, in registration order and member order
        // within a section. The first call runs every factory once; later
        // calls return the same items again.
        std::vector<AppConfigItem> Get();

        // The reader's answer: the key's text in config.ini, or nothing.
        boost::optional<std::string> GetRawValue(const std::string& key) const;

        // Notes a section key whose text in config.ini did not convert: its
        // member kept the default, and the key counts as absent.
        void Refuse(const std::string& key);
        bool IsRefused(const std::string& key) const;

    private:
        // Destroyed in reverse: the reader, the kept items, the factories.
        std::vector<ExtFn> m_exts;
        boost::optional<std::vector<AppConfigItem>> m_items;
        GetRawValueFn m_rawValueFn;
        std::set<std::string> m_refusedKeys;
    };

    // The process's registry.
    CfgExtensions& GetGlobalCfgExt();
}
