// late-failure-host: a host whose plug-in meets a fatal failure late in the
// process's end. It dlopens the plug-in, registers an exit handler of its own,
// enters the plug-in through the plain entry point with the fake host's table
// and exits. Its handler was registered after the library's own static objects
// and before anything the start-up made, so it runs once the start-up's
// objects and the static objects made since are gone; there it starts the
// library's application framework a second time, which the library refuses
// with a fatal failure.
//
//   late-failure-host --plugin LIB
//
//   late-failure-host entry returned <n>
//   late-failure-host failing at exit
//
// The process then ends by the failure's signal; exit code 2 when the library
// or its entry points cannot be had, 3 when the late start does not fail.

#include "FakeChannelHost.h"
#include "ToolProgram.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace
{
    // The library's `int AppStart(int, char**)`.
    using AppStartFn = int (*)(int, char**);

    AppStartFn g_appStart = nullptr;
    std::string g_plugin;

    void Say(const std::string& line)
    {
        ToolProgram::Say("late-failure-host " + line);
    }

    void FailAtExit()
    {
        Say("failing at exit");
        char* argv[] = {g_plugin.data(), nullptr};
        g_appStart(1, argv);
        Say("the late start did not fail");
        std::cout.flush();
        std::_Exit(3);
    }
}

int main(int argc, char** argv)
{
    if (argc != 3 || std::strcmp(argv[1], "--plugin") != 0)
    {
        std::cerr << "usage: late-failure-host --plugin LIB\n";
        return 2;
    }
    g_plugin = argv[2];
    void* library = ::dlopen(g_plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* entry = library == nullptr ? nullptr : ::dlsym(library, "VirtualChannelEntry");
    g_appStart = library == nullptr ? nullptr : reinterpret_cast<AppStartFn>(::dlsym(library, "_Z8AppStartiPPc"));
    if (entry == nullptr || g_appStart == nullptr)
    {
        std::cerr << "late-failure-host: " << ::dlerror() << "\n";
        return 2;
    }
    std::atexit(FailAtExit);
    FakeChannelHost::Host& host = FakeChannelHost::Host::Instance();
    host.Reset();
    FakeChannelHost::Table table{FakeChannelHost::TableSpec{}};
    Say("entry returned " + std::to_string(reinterpret_cast<libVMware::PVIRTUALCHANNELENTRY>(entry)(table.Plain())));
    std::cout.flush();
    std::exit(0);
}
