// A shared library that holds the module-path code, as the plug-in does, so
// that a test can load it through a relative path or a symbolic link and ask
// it where it lives.

#include "VdiCommon/AppPath.h"

extern "C" __attribute__((visibility("default"))) const char* ProbeModulePath()
{
    return VdiCommon::AppPath::GetModulePath().c_str();
}

extern "C" __attribute__((visibility("default"))) int ProbeArgc()
{
    return VdiCommon::AppPath::GetArgc();
}

extern "C" __attribute__((visibility("default"))) char** ProbeArgv()
{
    return VdiCommon::AppPath::GetArgv();
}
