// rdp-stack: stands the real remote-desktop stack up for a person to watch
// (see README.md): the server, a session of the test user, and the client
// loading the given plug-in. It prints, one line each:
//     rdp-stack run <folder>       where every program's output and log goes
//     rdp-stack session <display>  the session is up; the desktop side runs
//                                  with DISPLAY=<display>
//     rdp-stack client-exit <status>  the client ended (the stack stays)
//     rdp-stack stopped
// and stops everything on SIGINT, SIGTERM or SIGHUP. Needs root.
//
//     rdp-stack --plugin FILE [--env NAME=VALUE]...

#include "RdpStack.h"
#include "ToolProgram.h"

#include <stdlib.h>

#include <iostream>
#include <map>
#include <stdexcept>
#include <string>

int main(int argc, char** argv)
{
    using ToolProgram::Say;
    std::string plugin;
    std::map<std::string, std::string> env;
    bool ok = true;
    for (int i = 1; i < argc && ok; i += 2)
    {
        const std::string arg = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        const auto eq = value.find('=');
        if (i + 1 >= argc) ok = false;
        else if (arg == "--plugin") plugin = value;
        else if (arg == "--env" && eq != std::string::npos && eq > 0) env[value.substr(0, eq)] = value.substr(eq + 1);
        else ok = false;
    }
    if (!ok || plugin.empty())
    {
        std::cerr << "usage: rdp-stack --plugin FILE [--env NAME=VALUE]...\n";
        return 2;
    }

    const sigset_t stopSignals = ToolProgram::BlockStopSignals();
    return ToolProgram::Guarded("rdp-stack", [&] {
        char pattern[] = "/tmp/rdp-stack-XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a run folder");
        Say(std::string("rdp-stack run ") + pattern);
        {
            RdpStack::Stack stack(pattern);
            stack.StartServer();
            stack.StartClient(plugin, env);
            const std::string display = stack.WaitSession(std::chrono::seconds(60));
            if (display.empty()) throw std::runtime_error("no session came up");
            Say("rdp-stack session " + display);
            bool clientEnded = false;
            while (!ToolProgram::WaitStop(stopSignals, std::chrono::milliseconds(200)))
            {
                if (!clientEnded)
                {
                    if (const auto status = stack.Client().WaitExit(std::chrono::milliseconds(0)))
                    {
                        clientEnded = true;
                        Say("rdp-stack client-exit " + std::to_string(*status));
                    }
                }
            }
        }
        Say("rdp-stack stopped");
        return 0;
    });
}
