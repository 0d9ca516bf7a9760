/*
 * Keeps a table of named program entries and runs the one asked for. Static AppEntryItem objects
 * do not fill the table themselves: they register a deferred initialiser that adds the entry
 * later, so those initialisers must have run before AppEntryRun looks a name up. The run then
 * settles the name and arguments, falls back to the help entry for an empty name, and calls the
 * function under the error subsystem's guard.
 */
#include "Utils/AppEntry.h"

#include "ESS/ErrorsSubsystem.h"
#include "ESS/TryCatchUnexpected.h"
#include "Platform/PlatformDesktop.h"
#include "Utils/DelayInit.h"
#include "Utils/ExeName.h"

#include <boost/algorithm/string/replace.hpp>

#include <iostream>
#include <map>
#include <memory>

namespace
{
    struct AppEntryInfo
    {
        Utils::AppEntryItem::RunFn fn;
        bool keepConsole = false;
    };

    // Entries by name, in byte order of the names.
    class AppEntry
    {
    public:
        void AddItem(const std::string& name, const Utils::AppEntryItem::RunFn& fn, bool keepConsole)
        {
            // Checked first because emplace would silently keep the old entry and drop the new
            // one.
            if (m_items.count(name) != 0)
            {
                ESS_HALT(ESS::ToWide("Duplicate AppEntry item: " + name));
            }
            m_items.emplace(name, AppEntryInfo{fn, keepConsole});
        }

        const AppEntryInfo* Find(const std::string& name) const
        {
            const auto it = m_items.find(name);
            // The pointer stays valid while other entries are added, since std::map does not move
            // its elements.
            return it == m_items.end() ? nullptr : &it->second;
        }

        static void Log(const std::string& line)
        {
            std::cout << line << std::endl;
        }

        void LogAllItems() const
        {
            Log("");
            Log("Registered items:");
            for (const auto& item : m_items)
            {
                Log("    " + item.first);
            }
        }

        int ListHelp() const
        {
            Log(boost::algorithm::replace_all_copy(std::string("Use: application.exe %1% <item name> [item params]"),
                                                   "%1%", Utils::c_entrySwitch));
            LogAllItems();
            return 0;
        }

    private:
        std::map<std::string, AppEntryInfo> m_items;
    };

    // Made on first use: registrations arrive from the static initialisers of
    // any source file, in no controlled order.
    AppEntry& g_appEntry()
    {
        static AppEntry entry;
        return entry;
    }

    const Utils::AppEntryItem g_helpItem(
        Utils::c_helpItem, [](const Utils::ArgStringList&) { return g_appEntry().ListHelp(); }, true);
}

namespace Utils
{
    AppEntryItem::AppEntryItem(const std::string& name, const RunFn& fn, bool keepConsole)
    {
        // Added once even when the deferred initialisers run again after an
        // exception (DelayInitHost keeps its list for another run); a second
        // item of the same name is still a duplicate.
        auto added = std::make_shared<bool>(false);
        // Captures copies, as the constructor's arguments may be gone when the initialiser runs;
        // the shared flag is common to all copies of the lambda.
        DelayInitHost::Inst().Register([name, fn, keepConsole, added]
        {
            if (*added) return;
            // The flag is set only after this succeeds, so an attempt that throws is made again on
            // the next run.
            g_appEntry().AddItem(name, fn, keepConsole);
            *added = true;
        }, 0);
    }

    int AppEntryRun(const std::string& name, bool debugMode)
    {
        ArgStringList args = ExeName::Instance().Args();
        // Drops the first argument from the local copy, which must not be empty; the entry does
        // not get to see it.
        args.pop_front();

        std::string entryName = name;
        // Only debug mode lets the command line override the given name. If the arguments are the
        // switch, ZevNetTest and x, the entry becomes ZevNetTest and receives just x. A switch
        // without a name after it is left among the arguments.
        if (debugMode && args.size() >= 2 && args[0] == c_entrySwitch)
        {
            entryName = args[1];
            args.erase(args.begin(), args.begin() + 2);
        }
        if (entryName.empty()) entryName = c_helpItem;

        const AppEntryInfo* entry = g_appEntry().Find(entryName);
        // An unknown name gives -1 after listing the known ones, unlike an empty name, which runs
        // the help entry and gives 0.
        if (entry == nullptr)
        {
            AppEntry::Log("AppEntry: can't found item " + entryName);
            g_appEntry().LogAllItems();
            return -1;
        }

        // Debug mode keeps the console for all entries, whatever they registered.
        if (!debugMode && !entry->keepConsole) Platform::HideConsolWindow();

        int result = 0;
        // The guard is handed a function without a result, so the entry's value comes out through
        // the captured variable, which stays 0 if the entry does not return normally.
        auto run = [&] { result = entry->fn(args); };
        ESS::TryCatchUnexpected(run, ESS::PassThroughWherePossible, L"Utils::AppEntry::Run");
        return result;
    }
}
