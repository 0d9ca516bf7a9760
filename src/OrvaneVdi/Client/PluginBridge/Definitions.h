#pragma once
// The media-bridge executable that a standalone launch starts next to the
// plug-in, and the name pattern of its mutex.

namespace VdiCommon::PluginBridge::Definitions
{
    inline constexpr const wchar_t* c_mediaExeNameWin = L"../MediaBridge.exe";
    inline constexpr const wchar_t* c_mediaExeNameMac = L"MediaBridge";
    inline constexpr const wchar_t* c_mutexNameTemplate = L"VMwareMediaBridgeMutex{}";
}
