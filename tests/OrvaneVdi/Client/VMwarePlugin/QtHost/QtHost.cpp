// qt-host: a host that has a Qt core application of its own before it loads
// the plug-in (as a Qt-based remote-desktop client has). It makes its
// QCoreApplication, dlopens the plug-in, enters it through the plain entry
// point with the fake host's table, connects and disconnects the channel on
// the same (main) thread, and says after each step whose application object
// Qt knows as the instance:
//
//   qt-host --plugin LIB
//
//   qt-host entry returned <n>
//   qt-host app after entry: ours | other | none
//   qt-host app after disconnect: ours | other | none
//
// Exit code 0; 2 when the library or its entry point cannot be had.

#include "FakeChannelHost.h"
#include "ToolProgram.h"

#include <QCoreApplication>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace
{
    void Say(const std::string& line)
    {
        ToolProgram::Say("qt-host " + line);
    }

    std::string Whose(const QCoreApplication& ours)
    {
        const QCoreApplication* instance = QCoreApplication::instance();
        if (instance == nullptr) return "none";
        return instance == &ours ? "ours" : "other";
    }
}

int main(int argc, char** argv)
{
    if (argc != 3 || std::strcmp(argv[1], "--plugin") != 0)
    {
        std::cerr << "usage: qt-host --plugin LIB\n";
        return 2;
    }
    QCoreApplication app(argc, argv);
    void* library = ::dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    void* symbol = library == nullptr ? nullptr : ::dlsym(library, "VirtualChannelEntry");
    if (symbol == nullptr)
    {
        std::cerr << "qt-host: " << ::dlerror() << "\n";
        return 2;
    }
    FakeChannelHost::Host& host = FakeChannelHost::Host::Instance();
    host.Reset();
    FakeChannelHost::Table table{FakeChannelHost::TableSpec{}};
    const int result = reinterpret_cast<libVMware::PVIRTUALCHANNELENTRY>(symbol)(table.Plain());
    Say("entry returned " + std::to_string(result));
    Say("app after entry: " + Whose(app));
    host.Connect();
    host.Disconnect();
    Say("app after disconnect: " + Whose(app));
    // The plug-in's process-wide objects end with the process, as in a real
    // host.
    std::cout.flush();
    std::exit(0);
}
