#pragma once
// VdiCommon::AppPath: the path of the module's own file (the shared library
// these sources are linked into), and that path as the one-element argument
// list the application framework starts with, so that "config.ini", the
// report folders and relative launcher paths resolve against the module's
// folder, whatever the host process's executable and working folder are.
//
// Everything is computed once, on first use (thread-safe static
// initialisation), and lives as long as the process.

#include <string>

namespace VdiCommon
{
    class AppPath
    {
    public:
        // The canonical path of the module's file: absolute, symbolic links
        // and "." / ".." resolved (a relative loader path is taken against the
        // working folder). When it cannot be made canonical, the path as the
        // loader gave it. No path at all is fatal ("!path.empty()").
        static const std::string& GetModulePath();

        // { GetModulePath().c_str() }: one element, no terminating null.
        static char** GetArgv();
        static int GetArgc() { return 1; }
    };
}
