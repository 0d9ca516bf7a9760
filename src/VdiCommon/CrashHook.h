#pragma once
// VdiCommon::InstallCrashHook: installs the crash reporter's hook the way a
// module running inside a host process (the plug-in inside the remote-desktop
// client) wants it: reports go to the VDI module's versioned report folder
// (the bridge module's in VdiModuleOrvane mode), the hook mode is "Internal",
// a full dump only when m_fullCrashDump says so. The hook exists once per
// process: a second call, or m_vdiCrashHookEnabled = false, only logs.
//
// Called during start-up, on the start-up thread, after the application
// set-up (configuration and folders) exists; every outcome is logged at info
// level on the log tree's root node.

namespace VdiCommon
{
    void InstallCrashHook();
}
