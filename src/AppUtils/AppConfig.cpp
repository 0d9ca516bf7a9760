#include "AppUtils/AppConfig.h"

#include "AppUtils/CfgExtensions.h"
#include "Platform/OsVersion.h"
#include "Utils/DebugLogFile.h"
#include "Utils/ExeName.h"
#include "Utils/IniFileConfig.h"
#include "Utils/QtIniFile.h"
#include "Utils/StringUtils.h"

#include <boost/algorithm/string/join.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <fmt/format.h>

#include <QFile>

#include <algorithm>
#include <iterator>

namespace fs = boost::filesystem;

namespace AppUtils
{
    namespace
    {
        const char* const c_configFileName = "config.ini";
        const char* const c_configCodec = "Windows-1251";
        const std::string c_hiddenPrefix = "[hidden!] ";

        AppConfig* g_pCfg = nullptr;

        using RawValuesAccess = Utils::Mutexed<std::set<std::string>>;

        // The section that holds every item of config.ini; null without a
        // file.
        const Utils::IniFileSection* ItemsSection(const Utils::QtIniFile* iniFile)
        {
            return iniFile == nullptr || iniFile->SectionCount() == 0 ? nullptr : &iniFile->Section(0);
        }

        // The raw lookup, shared by the configuration and the reader it lends
        // the extension registry. The reader keeps its own references to the
        // file and the key set, so it stays valid for the life of the process
        // even when the configuration's construction fails after handing it
        // over.
        boost::optional<std::string> ReadRawValue(const Utils::QtIniFile* iniFile, const RawValuesAccess& access,
                                                  const std::string& key)
        {
            access.LockPtr()->insert(key);
            const Utils::IniFileSection* section = ItemsSection(iniFile);
            const Utils::IniFileItem* item = section == nullptr ? nullptr : section->FindItem(key);
            if (item == nullptr)
            {
                return boost::none;
            }
            return item->m_value;
        }

        fs::path ExeFolder()
        {
            return Utils::ExeName::Instance().ExePath().parent_path();
        }

        fs::path ConfigPath(const AppConfigParams& params)
        {
            if (params.m_configName.empty())
            {
                return fs::path(params.m_baseDir) / c_configFileName;
            }
            const fs::path named(Utils::WstringToUtf8(params.m_configName));
            return named.has_root_directory() ? named : ExeFolder() / named;
        }

        // Reads the file when it exists; a named file that must exist and
        // does not stops the program.
        std::shared_ptr<const Utils::QtIniFile> CreateIniFile(const AppConfigParams& params)
        {
            const fs::path path = ConfigPath(params);
            boost::system::error_code ec;
            const fs::file_status status = fs::status(path, ec);
            if (!ec && fs::exists(status))
            {
                auto file = std::make_shared<Utils::QtIniFile>();
                file->LoadFile(QFile::decodeName(QByteArray::fromStdString(path.string())), c_configCodec,
                               Utils::IniFileConfig());
                return file;
            }
            if (!params.m_configName.empty() && params.m_mustExist)
            {
                ESS_HALT(L"Failed to load custom config: " + Utils::Utf8ToWstring(path.string()) + L" (" +
                         Utils::LocaleStringToUnicode(ec.message()) + L")");
            }
            return nullptr;
        }

        // Member names (not keys) must differ across the options and the
        // extension sections.
        bool AllNamesAreUnique(const std::vector<AppConfigItem>& items)
        {
            std::vector<std::string> names;
            names.reserve(items.size());
            for (const AppConfigItem& item : items)
            {
                names.push_back(item.m_name);
            }
            std::sort(names.begin(), names.end());
            return std::adjacent_find(names.begin(), names.end()) == names.end();
        }
    }

    // Declares every option with its default, reads the file, adds the
    // extension sections' items, checks the names and applies the file's
    // values in item order. The first declared option whose value does not
    // convert ends the construction (items before it keep their file values);
    // a section value that does not convert is refused alone.
    AppConfig::AppConfig(const AppConfigParams& params)
    {
#define ZEV_APP_CONFIG_OPTION(Type, member, defaultValue, description) \
        member = CreateOption<Type>(defaultValue, #member, description);
#include "AppUtils/AppConfigOptions.inc"
#undef ZEV_APP_CONFIG_OPTION

        m_declaredOptionCount = m_options.size();
        m_iniFile = CreateIniFile(params);

        CfgExtensions& extensions = GetGlobalCfgExt();
        extensions.Init([iniFile = m_iniFile, access = m_rawValuesAccess](const std::string& key)
                        { return ReadRawValue(iniFile.get(), access, key); });
        std::vector<AppConfigItem> extItems = extensions.Get();
        m_options.insert(m_options.end(), std::make_move_iterator(extItems.begin()),
                         std::make_move_iterator(extItems.end()));

        ESS_ASSERT(AllNamesAreUnique(m_options));

        LoadValuesFromIniFile();
    }

    AppConfig::~AppConfig() = default;

    template<class T>
    AppConfig::Option<T> AppConfig::CreateOption(const T& defaultValue, const std::string& name,
                                                 const std::string& description)
    {
        Option<T> option;
        option.m_value = std::make_shared<T>(defaultValue);
        m_options.push_back(CreateOptionInfo(option, name, description));
        return option;
    }

    template<class T>
    AppConfigItem AppConfig::CreateOptionInfo(const Option<T>& option, const std::string& name,
                                              const std::string& description)
    {
        return BindAppConfigItem(name, description, option.m_value);
    }

    void AppConfig::LoadValuesFromIniFile()
    {
        const Utils::IniFileSection* section = ItemsSection(m_iniFile.get());
        if (section == nullptr)
        {
            return;
        }
        for (size_t i = 0; i < m_options.size(); ++i)
        {
            const AppConfigItem& item = m_options[i];
            const Utils::IniFileItem* fileItem = section->FindItem(item.m_fileName);
            if (fileItem == nullptr)
            {
                continue;
            }
            if (i < m_declaredOptionCount)
            {
                item.m_setter(fileItem->m_value);
            }
            else
            {
                LoadSectionValue(item, fileItem->m_value);
            }
        }
    }

    // A subsystem's section must not keep the whole program from starting
    // over one of its values: the member keeps its default and the key counts
    // as absent, so that no feature switches on by the key's mere presence.
    void AppConfig::LoadSectionValue(const AppConfigItem& item, const std::string& text)
    {
        try
        {
            item.m_setter(text);
        }
        catch (const std::exception& e)
        {
            Utils::DebugLogFile::Write(fmt::format("Config value {} = '{}' refused, default '{}' kept: {}",
                                                   item.m_fileName, text, item.m_getter(), e.what()),
                                       true);
            GetGlobalCfgExt().Refuse(item.m_fileName);
        }
    }

    boost::optional<std::string> AppConfig::GetRawValue(const std::string& key) const
    {
        return ReadRawValue(m_iniFile.get(), m_rawValuesAccess, key);
    }

    std::string AppConfig::RawValuesAccessList() const
    {
        const auto access = m_rawValuesAccess.LockPtr();
        return boost::algorithm::join(*access, ";");
    }

    std::string AppConfig::ToString() const
    {
        std::string text;
        for (const AppConfigItem& item : m_options)
        {
            if (item.m_description.compare(0, c_hiddenPrefix.size(), c_hiddenPrefix) == 0)
            {
                continue;
            }
            text += item.m_fileName + " = " + item.m_getter();
            if (!item.m_description.empty())
            {
                text += "    //" + item.m_description;
            }
            text += "\n";
        }
        return text;
    }

    void AppConfig::DumpConfigToFile(const std::string& fileName) const
    {
        const fs::path path = ExeFolder() / (fileName.empty() ? std::string(c_configFileName) : fileName);
        Utils::StringToFile(path.string(), ToString());
    }

    std::string AppConfig::DefaultResoucesPaths()
    {
        return ":/brand;:/;../Resources/";
    }

    bool AppConfig::DefaultSsoExternal()
    {
        return Platform::OsVersion::IsOSWin();
    }

    AppConfig& AppConfigInstanceSet(const AppConfigParams& params)
    {
        ESS_ASSERT(g_pCfg == 0);
        auto cfg = std::make_unique<AppConfig>(params);
        // Published only once fully built; never destroyed.
        g_pCfg = cfg.release();
        return *g_pCfg;
    }

    const AppConfig& AppConfigInstance()
    {
        ESS_ASSERT(g_pCfg != 0);
        return *g_pCfg;
    }

    bool AppConfigInstanceInitialized()
    {
        return g_pCfg != nullptr;
    }
}
