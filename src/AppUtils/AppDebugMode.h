#pragma once
// AppUtils::AppDebugMode: the process runs in debug mode exactly when an
// entry named "debug.mode" (a file, a folder, anything) lies in the
// executable's folder. The answer is taken at the first call, which must come
// after Utils::ExeName::Init, and kept for the life of the process.
//
// The first call happens during start-up on the start-up thread; later calls
// from any thread only read the kept answer.

namespace AppUtils
{
    // When set, entering debug mode shows no console window. The plug-in sets
    // it before it starts the application frame.
    extern bool g_debugModeNoConsole;

    // A failure to examine the marker other than "not found" raises the
    // file-system error and leaves the answer undecided.
    bool AppDebugMode();
}
