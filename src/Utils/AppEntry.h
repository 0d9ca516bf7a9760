#pragma once
// The registry of named entries. Every subsystem that offers a runnable tool,
// test or benchmark registers it under a unique name with a static
// Utils::AppEntryItem; the registration takes effect when the deferred
// initialisers run (Utils::DelayInitHost::DoInit, priority 0, inside the start
// frame). Utils::AppEntryRun then picks an entry by name (in debug mode a name
// given on the command line after "/entry" wins) and runs it on the calling
// thread with the rest of the main command line.
//
// The registry is filled on the thread that runs the deferred initialisers and
// is only read afterwards; AppEntryRun takes no lock.

#include "Utils/ArgStringList.h"

#include <boost/function.hpp>

#include <string>

namespace Utils
{
    // The command-line switch that names the entry to run in debug mode.
    constexpr const char c_entrySwitch[] = "/entry";
    // The entry that prints the usage line and the list of entries.
    constexpr const char c_helpItem[] = "entry_help";

    class AppEntryItem
    {
    public:
        // An entry's function: it gets the arguments that follow the program
        // path (without "/entry" and the entry's name when those chose it),
        // and its result is the process's result.
        using RunFn = boost::function<int (const ArgStringList&)>;

        // Registers the entry (deferred). A name registered twice ends the
        // process when the deferred initialisers run ("Duplicate AppEntry
        // item: <name>"). keepConsole asks to keep the console window shown
        // when not in debug mode (no effect on Linux).
        AppEntryItem(const std::string& name, const RunFn& fn, bool keepConsole);
    };

    // Runs the entry `name`, or with debugMode and the arguments "/entry X ..."
    // the entry X; an empty name runs "entry_help". An unknown name writes
    // "AppEntry: can't found item <name>" and the list of entries to the
    // standard output and returns -1. An exception leaving the entry (or an
    // empty function) ends the process, reported as "Utils::AppEntry::Run".
    // ExeName::Init must have run.
    int AppEntryRun(const std::string& name, bool debugMode);
}
