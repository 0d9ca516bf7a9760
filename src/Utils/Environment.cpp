/*
 * Reads the process environment through getenv and the environ array, and extends a
 * colon-separated path list in a child's environment. Text taken from the process is decoded with
 * the locale's codec, while the launch folders are decoded as UTF-8. The path-list update works
 * only on the QProcessEnvironment it is given and hands back a copy, so the process's own
 * environment stays unchanged.
 */
#include "Utils/Environment.h"

#include "Utils/StringUtils.h"

#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem/operations.hpp>

#include <cstdlib>
#include <set>

extern char** environ;

namespace fs = boost::filesystem;

namespace Utils
{
    std::pair<std::wstring, std::wstring> GetEnv(const std::string& name)
    {
        const char* value = std::getenv(name.c_str());
        return {LocaleStringToUnicode(name), value == nullptr ? std::wstring() : LocaleStringToUnicode(value)};
    }

    std::pair<std::wstring, std::wstring> GetEnv(const std::wstring& name)
    {
        return GetEnv(UnicodeToLocaleString(name));
    }

    std::map<std::wstring, std::wstring> GetEnv()
    {
        std::map<std::wstring, std::wstring> result;
        // environ itself can be null, for example after clearenv(), so the array pointer is tested
        // before its entries.
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        {
            const std::string text(*entry);
            const std::size_t eq = text.find('=');
            if (eq == std::string::npos) continue;
            result[LocaleStringToUnicode(text.substr(0, eq))] = LocaleStringToUnicode(text.substr(eq + 1));
        }
        return result;
    }

    std::wstring GetEnvDump(bool raw)
    {
        if (raw)
        {
            std::string text;
            for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
            {
                text += *entry;
                text += '\n';
            }
            return LocaleStringToUnicode(text);
        }

        std::wstring text;
        for (const auto& [name, value] : GetEnv())
        {
            text += name + L"=" + value + L"\n";
        }
        return text;
    }

    QProcessEnvironment UpdateEnvByLaunchPath(const std::string& name, const std::vector<fs::path>& launchPaths,
                                              const QProcessEnvironment& env)
    {
        const QString key = QString::fromUtf8(name.c_str());
        const std::wstring value = env.value(key).toStdWString();
        // Besides leaving an unset variable alone, this return guarantees that value.back() below
        // has a character to read.
        if (value.empty()) return env;

        // The set merges programs that share a folder, so that folder is added once.
        std::set<std::wstring> folders;
        for (const fs::path& launchPath : launchPaths)
        {
            boost::system::error_code ec;
            fs::path path = fs::canonical(launchPath, ec);
            if (ec) path = launchPath;
            folders.insert(Utf8ToWstring(path.parent_path().string()));
        }

        std::vector<std::wstring> pieces;
        boost::algorithm::split(pieces, value, [](wchar_t c) { return c == L':'; });
        // Folders are matched as exact text: a listed "/opt/app/" does not count as "/opt/app".
        for (const std::wstring& piece : pieces)
        {
            folders.erase(piece);
        }
        if (folders.empty()) return env;

        // With folder "/b", the value "/a" becomes "/a:/b" and "/a:" becomes "/a:/b:", so the list
        // keeps its ending.
        const bool trailingSeparator = value.back() == L':';
        std::wstring updated = value;
        for (const std::wstring& folder : folders)
        {
            updated += trailingSeparator ? folder + L":" : L":" + folder;
        }

        QProcessEnvironment result(env);
        result.insert(key, QString::fromStdWString(updated));
        return result;
    }
}
