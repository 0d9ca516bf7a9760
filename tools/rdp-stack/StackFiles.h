#pragma once
// RdpStack's files and system set-up: the configuration of xrdp and
// xrdp-sesman in a run folder (ports chosen by the system, the plug-in's
// channel allowed, everything logged into the run folder), the session
// script, the local test user, and the client's add-in file that points at
// the plug-in under test. Plain functions; they need root.

#include <filesystem>
#include <string>

namespace RdpStack
{
    // The local user the session runs as, and its password (set anew on
    // every run).
    inline constexpr char c_testUser[] = "zevrdp";

    // The channel the plug-in registers, which the client loads as
    // lib<name>-client.so from its add-in folder.
    inline constexpr char c_channelName[] = "TxKoVCh";
    inline constexpr char c_addinFolder[] = "/usr/lib/x86_64-linux-gnu/freerdp2";

    // Creates the test user when it is missing and gives it `password`.
    void EnsureTestUser(const std::string& password);

    struct ServerPorts
    {
        int xrdp = 0;
        int sesman = 0;
    };

    // Two TCP ports on 127.0.0.1 that the system has just handed out as
    // free; they differ.
    ServerPorts FreeServerPorts();

    // Writes <run>/etc (xrdp.ini, sesman.ini and the key and keymap files
    // xrdp needs), <run>/session.sh and the folder <run>/share where the
    // session script announces itself as "<pid> <display>" in the file
    // "session". The run folder is opened to the test user.
    void WriteServerFiles(const std::filesystem::path& run, const ServerPorts& ports);

    // The file the session script writes once the session has started.
    std::filesystem::path SessionFile(const std::filesystem::path& run);

    // The log of the session's channel server (xrdp-chansrv, which relays
    // the channel between xrdp and the desktop side) for the session on
    // `display` (":10"); it lives beside the session file.
    std::filesystem::path ChannelServerLog(const std::filesystem::path& run, const std::string& display);

    // xrdp's socket folder (the session's channel server listens there, and
    // the desktop side finds it there), made when missing.
    void EnsureSocketFolder();

    // Points the client's add-in file for the channel at `plugin`.
    void LinkAddin(const std::filesystem::path& plugin);
}
