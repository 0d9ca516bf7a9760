#pragma once
// AppUtils::AppConfig: the application's typed configuration. It declares
// every option (a public member Option<T> with a default and a description,
// from the table in AppConfigOptions.inc), takes over the items of the
// extension sections that other subsystems registered (CfgExtensions), and
// applies the values of "config.ini", a flat list of "Key = value" items read
// as Windows-1251 text, once. Any key of the file, declared or not, can also
// be read raw (GetRawValue).
//
// One instance per process: the application set-up makes it through
// AppConfigInstanceSet during start-up, everything else reads it through
// AppConfigInstance(). It is never destroyed or re-read. After construction
// the options are only read, from any thread, without locks; GetRawValue
// records the keys asked under its own recursive lock.

#include "AppUtils/AppConfigItem.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/Mutexed.h"

#include <boost/optional.hpp>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Utils
{
    class QtIniFile;
}

namespace AppUtils
{
    struct AppConfigParams
    {
        // The configuration file; a relative name is taken from the
        // executable's folder. Empty: "config.ini" in m_baseDir.
        std::wstring m_configName;
        std::string m_baseDir;
        // A named file that does not exist stops the program.
        bool m_mustExist = false;
    };

    class AppConfig
    {
    public:
        using StringMap = AppCfgConv::StringMap;

        // The value cell of one option; the option's item shares the cell, so
        // what config.ini sets is what Value() returns.
        template<class T>
        class Option
        {
        public:
            const T& Value() const
            {
                ESS_ASSERT(m_value && "Option value is empty");
                return *m_value;
            }

            std::shared_ptr<T> m_value;
        };

        // Declares the options, then loads config.ini (see the .cpp for the
        // order). A file that cannot be read or parsed, or a value that does
        // not convert (BadLexicalCast), raises out of here. Called only by
        // AppConfigInstanceSet.
        explicit AppConfig(const AppConfigParams& params);
        ~AppConfig();

        AppConfig(const AppConfig&) = delete;
        AppConfig& operator=(const AppConfig&) = delete;

        // The key's text in config.ini as the INI reader gives it, or nothing
        // (always nothing without a file). Every key asked is remembered.
        boost::optional<std::string> GetRawValue(const std::string& key) const;

        // Every key asked through GetRawValue, sorted, joined with ";".
        std::string RawValuesAccessList() const;

        // One line per item that is not hidden: "Key = value", then
        // "    //description" when it has one, then "\n".
        std::string ToString() const;

        // Writes ToString() to the named file ("config.ini" when empty) in
        // the executable's folder; failures are not reported.
        void DumpConfigToFile(const std::string& fileName) const;

        // ":/brand;:/;../Resources/" (":/brand;:/;./" on Windows).
        static std::string DefaultResoucesPaths();
        static bool DefaultSsoExternal();

    private:
        template<class T>
        Option<T> CreateOption(const T& defaultValue, const std::string& name, const std::string& description);

        template<class T>
        static AppConfigItem CreateOptionInfo(const Option<T>& option, const std::string& name,
                                              const std::string& description);

        void LoadValuesFromIniFile();
        static void LoadSectionValue(const AppConfigItem& item, const std::string& text);

        // The loaded file, or null without one.
        std::shared_ptr<const Utils::QtIniFile> m_iniFile;
        // The declared options first, then the extension sections' items.
        std::vector<AppConfigItem> m_options;
        size_t m_declaredOptionCount = 0;
        // Shared (copies of a Mutexed share the set) with the raw-value reader
        // that the extension registry keeps.
        Utils::Mutexed<std::set<std::string>> m_rawValuesAccess;

    public:
#define ZEV_APP_CONFIG_OPTION(Type, member, defaultValue, description) Option<Type> member;
#include "AppUtils/AppConfigOptions.inc"
#undef ZEV_APP_CONFIG_OPTION
    };

    // Makes the process's configuration and publishes it once its
    // constructor has returned; a second call is fatal ("g_pCfg == 0").
    AppConfig& AppConfigInstanceSet(const AppConfigParams& params);

    // The configuration; fatal before AppConfigInstanceSet ("g_pCfg != 0").
    const AppConfig& AppConfigInstance();

    bool AppConfigInstanceInitialized();
}
