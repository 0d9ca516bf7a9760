/*
 * Turns a command line with "/entry" in it into a call of the plug-in library's AppStart inside
 * this process. FindEntrySwitch locates the switch; RunEntryMode parses the options before it,
 * prepares the process, loads the library and passes the rest on. The order matters: limits,
 * clock, marker file and environment variable are all set before dlopen, because loading already
 * runs the library's static constructors. Usage and seam failures end with code 2, loading
 * failures with 3, and otherwise AppStart's result becomes the exit code.
 */
#include "EntryMode.h"

#include "ProcessSeams.h"
#include "WallClock.h"

#include <dlfcn.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace
{
    namespace fs = std::filesystem;

    // The library's exported int AppStart(int, char**), by its C++ name.
    constexpr const char c_appStartSymbol[] = "_Z8AppStartiPPc";
    using AppStartFn = int (*)(int, char**);

    // The library's path, for the copies of vc-host that an entry starts.
    constexpr const char c_pluginVariable[] = "VC_HOST_PLUGIN";

    [[noreturn]] void EntryUsage(const std::string& why)
    {
        std::cerr << "vc-host: " << why << "\n"
                  << "usage: vc-host --plugin LIB [--key-after-ms N] [--clock-ms M] [--as-limit-mb N] [--no-core]"
                     " /entry NAME [ARG...]\n";
        std::exit(2);
    }

    // A whole decimal number in [min, max], or the usage.
    template<class T>
    T Number(const std::string& option, const std::string& text, T min, T max)
    {
        T value{};
        // from_chars skips no blanks and takes no plus sign. An overflow shows in ec and a
        // trailing character in end, so "12x" is rejected even though 12 was read.
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max)
        {
            EntryUsage(option + " needs a whole number in " + std::to_string(min) + ".." + std::to_string(max) +
                       ", not '" + text + "'");
        }
        return value;
    }

    // clockMs is optional because 0 is a valid start time; an empty value leaves the clock alone.
    struct EntryOptions
    {
        std::string plugin;
        std::optional<std::int64_t> clockMs;
        VcHost::Seams seams;
    };

    EntryOptions ParseEntryOptions(int entryIndex, char** argv)
    {
        EntryOptions o;
        for (int i = 1; i < entryIndex; ++i)
        {
            const std::string arg = argv[i];
            // Advances the loop's own i, so the value is not read again as an option. It stops at
            // "/entry": in "--plugin /entry NAME" the option counts as lacking its value.
            auto value = [&]() -> std::string {
                if (i + 1 >= entryIndex) EntryUsage(arg + " needs a value");
                return argv[++i];
            };
            if (arg == "--plugin") o.plugin = value();
            else if (arg == "--key-after-ms") o.seams.keyAfterMs = Number<int>(arg, value(), 0, 3600000);
            else if (arg == "--clock-ms") o.clockMs = Number<std::int64_t>(arg, value(), 0, std::int64_t(1) << 50);
            else if (arg == "--as-limit-mb") o.seams.asLimitMb = Number<std::uint64_t>(arg, value(), 64, 1u << 20);
            else if (arg == "--no-core") o.seams.noCore = true;
            else EntryUsage("unknown argument '" + arg + "' before /entry");
        }
        if (o.plugin.empty())
        {
            // A copy that an entry started loads the library of its parent.
            const char* inherited = std::getenv(c_pluginVariable);
            if (inherited == nullptr) EntryUsage("--plugin is required");
            o.plugin = inherited;
        }
        return o;
    }

    fs::path OwnPath()
    {
        // The kernel's link names the running executable whatever argv[0] or the working directory
        // says; read_symlink throws if it can't be read.
        return fs::read_symlink("/proc/self/exe");
    }
}

namespace VcHost
{
    int FindEntrySwitch(int argc, char** argv)
    {
        // Starts at 1, which leaves index 0 free to mean "none".
        for (int i = 1; i < argc; ++i)
        {
            if (std::string(argv[i]) == "/entry") return i;
        }
        return 0;
    }

    int RunEntryMode(int argc, char** argv, int entryIndex)
    {
        // Comes before ApplySeams, so that what a parent left behind is undone first and this
        // process's own options then hold.
        UndoInheritedSeams();
        const EntryOptions options = ParseEntryOptions(entryIndex, argv);
        if (!ApplySeams(options.seams)) return 2;
        if (options.clockMs) StartWallClockAt(*options.clockMs);

        const fs::path self = OwnPath();
        const fs::path marker = self.parent_path() / "debug.mode";
        if (!fs::exists(marker)) std::ofstream(marker).flush();

        ::setenv(c_pluginVariable, options.plugin.c_str(), 1);
        // RTLD_NOW resolves every symbol here, so a missing one gives code 3 instead of ending the
        // process in the middle of an entry.
        void* library = ::dlopen(options.plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
        {
            std::cerr << "vc-host: dlopen: " << ::dlerror() << "\n";
            return 3;
        }
        const auto appStart = reinterpret_cast<AppStartFn>(::dlsym(library, c_appStartSymbol));
        if (appStart == nullptr)
        {
            std::cerr << "vc-host: the library exports no AppStart\n";
            return 3;
        }

        // The program path, then "/entry" and everything after it.
        std::string program = self.string();
        // "vc-host --plugin L /entry Foo a" becomes {own path, "/entry", "Foo", "a", null}, passed
        // with a count of 4. The first pointer points into program, which must outlive the call.
        std::vector<char*> args{program.data()};
        args.insert(args.end(), argv + entryIndex, argv + argc);
        args.push_back(nullptr);
        const int result = appStart(static_cast<int>(args.size() - 1), args.data());
        std::cout.flush();
        std::wcout.flush();
        // The library's process-wide objects end with the process.
        std::exit(result);
    }
}
