#pragma once
// OrvaneVdi::Common::CfgParams: the bridge's own options, a configuration
// extension section read from the first section of "config.ini" next to the
// plug-in, like the application's options. Each member's key is its name
// without "m_" and with the next letter upper-cased (m_orvVdiJsExe gives
// OrvVdiJsExe; m_OrvVdiWsRxDelayMs gives OrvVdiWsRxDelayMs). A missing file
// or key leaves the default.
//
// OrvaneVdi::Common::g_cfg is the section's one holder, made at static
// initialisation; the configuration creates the record once, at start-up,
// and fills it from the file before any reader exists. Afterwards the record
// is only read (from the start-up thread and the client's message thread),
// through g_cfg-> or, to tell a value written in the file from a default,
// through g_cfg.Get(&CfgParams::m_member).
//
// A value that does not convert (a non-numeric integer, an empty integer, a
// boolean word outside the twelve forms, a transport type other than
// "SharedMemory" or "Tcp") raises BadLexicalCast from the member's setter,
// after the exception hooks have logged it; the member keeps its default.

#include "AppUtils/CfgExtSect.h"

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include <string>

namespace OrvaneVdi::Common
{
    // The text forms are matched exactly, case included.
    enum ClientTransportType : int
    {
        SharedMemory = 0,
        Tcp = 1,
    };
    BOOST_DESCRIBE_ENUM(ClientTransportType, SharedMemory, Tcp)

    struct CfgParams
    {
        std::string m_orvVdiWebSocketListenPort = "10120";   // only its key is used, for a raw read
        std::string m_orvVmwareEntry;                        // empty: "Default"
        bool m_orvVdiFastExit = false;
        ClientTransportType m_orvVdiTransportType = SharedMemory;
        bool m_orvServiceStackTrace = true;
        std::string m_orvVdiJsMediaLogFolder = "../JsLog";
        std::string m_orvVdiJsExe = "../../JsLauncher/launcher";
        std::string m_orvVdiElectronExe = "/compat/linux/usr/bin/electron";
        std::string m_orvVdiJsApp = "../../JsLauncher/resources/app";
        std::string m_orvVdiJsArgs =
            "{} --remote-debugging-port=8888 --start-hidden --enable-media-stream "
            "--autoplay-policy=no-user-gesture-required --no-sandbox --log-dir={} --ws-port={} "
            "--ws-reconn-interval-ms={}";
        bool m_orvVdiJsIgnoreErrors = false;
        int m_orvVdiJsReconnIntervalMs = 5000;
        int m_orvVdiVChZipSizeThreshold = 1024;              // UTF-8 bytes; 0: every non-empty text, < 0: none
        std::string m_orvVdiTxDataFilter;                    // a regular expression; empty: no filter
        int m_orvVdiWsTxDelayMs = 0;
        int m_OrvVdiWsRxDelayMs = 0;
        int m_orvWsTcpEchoDelayMs = 0;
        int m_orvWsTcpEchoPort = 0;
        int m_orvVdiSrvTcpListenPort = 0;
        std::string m_orvVdiCliTcpServer;
        bool m_runWsPing = false;
        int m_orvVdiDiscDelayMs = 1200;
        std::string m_webRtcLog;
        bool m_webRtcHook = true;
        bool m_orvWebRtcMode = false;
        int m_orvKeyValueSrvPort = 10118;
    };
    BOOST_DESCRIBE_STRUCT(CfgParams, (),
                          (m_orvVdiWebSocketListenPort, m_orvVmwareEntry, m_orvVdiFastExit, m_orvVdiTransportType,
                           m_orvServiceStackTrace, m_orvVdiJsMediaLogFolder, m_orvVdiJsExe, m_orvVdiElectronExe,
                           m_orvVdiJsApp, m_orvVdiJsArgs, m_orvVdiJsIgnoreErrors, m_orvVdiJsReconnIntervalMs,
                           m_orvVdiVChZipSizeThreshold, m_orvVdiTxDataFilter, m_orvVdiWsTxDelayMs,
                           m_OrvVdiWsRxDelayMs, m_orvWsTcpEchoDelayMs, m_orvWsTcpEchoPort,
                           m_orvVdiSrvTcpListenPort, m_orvVdiCliTcpServer, m_runWsPing, m_orvVdiDiscDelayMs,
                           m_webRtcLog, m_webRtcHook, m_orvWebRtcMode, m_orvKeyValueSrvPort))

    extern AppUtils::CfgExtSect<CfgParams> g_cfg;
}
