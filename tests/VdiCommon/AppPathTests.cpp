// The module's own path: the canonical path of the shared object that holds
// the code, however the host named it when loading it; and the one-element
// argument list made of it. The path is computed once per process, so each
// way of loading runs in a process of its own.

#include "VdiCommon/AppPath.h"

#include "Support/DeathTestFolder.h"
#include "Support/OwnProcess.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
    namespace fs = boost::filesystem;

    // Loads the probe library by `name` from the folder `cwd` and checks
    // what it reports.
    void LoadAndCheck(const std::string& cwd, const std::string& name, TestSupport::ChildChecks& checks)
    {
        checks.Expect(chdir(cwd.c_str()) == 0, "chdir");
        void* lib = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        checks.Expect(lib != nullptr, std::string("dlopen: ") + (lib ? "" : dlerror()));
        if (lib == nullptr) return;
        using PathFn = const char* (*)();
        using ArgcFn = int (*)();
        using ArgvFn = char** (*)();
        const auto path = reinterpret_cast<PathFn>(dlsym(lib, "ProbeModulePath"));
        const auto argc = reinterpret_cast<ArgcFn>(dlsym(lib, "ProbeArgc"));
        const auto argv = reinterpret_cast<ArgvFn>(dlsym(lib, "ProbeArgv"));
        checks.Expect(path && argc && argv, "probe functions");
        if (!(path && argc && argv)) return;

        const std::string expected = fs::canonical(ZEV_MODULE_PATH_PROBE).string();
        checks.ExpectEq(std::string(path()), expected, "module path");
        checks.ExpectEq(argc(), 1, "argc");
        checks.ExpectEq(std::string(argv()[0]), expected, "argv[0]");
        // Computed once: the same text at every call.
        checks.Expect(argv()[0] == path(), "one stored text");
    }

    TEST(AppPathTests, ModulePathIsCanonicalHoweverTheHostNamedIt)
    {
        const TestSupport::DeathTestFolder folder;
        const fs::path probe = fs::canonical(ZEV_MODULE_PATH_PROBE);
        const std::vector<std::pair<std::string, std::function<std::pair<std::string, std::string>(const fs::path&)>>>
            cases = {
                {"absolute path", [&](const fs::path& dir) { return std::make_pair(dir.string(), probe.string()); }},
                {"relative path with dot-dot",
                 [&](const fs::path& dir) {
                     // dir/sub/.. /<relative path to the probe from dir>
                     fs::create_directories(dir / "sub");
                     fs::create_directory_symlink(probe.parent_path(), dir / "lib");
                     return std::make_pair(dir.string(), std::string("./sub/../lib/") + probe.filename().string());
                 }},
                {"symbolic link",
                 [&](const fs::path& dir) {
                     fs::create_symlink(probe, dir / "plugin.so");
                     return std::make_pair(dir.string(), std::string("./plugin.so"));
                 }},
            };
        for (std::size_t i = 0; i < cases.size(); ++i)
        {
            SCOPED_TRACE(cases[i].first);
            TestSupport::RunInOwnProcess([&](TestSupport::ChildChecks& checks) {
                const fs::path dir = folder.File(std::to_string(i));
                fs::create_directories(dir);
                const std::pair<std::string, std::string> load = cases[i].second(dir);
                LoadAndCheck(load.first, load.second, checks);
            });
        }
    }
}
