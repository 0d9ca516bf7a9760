#pragma once
// What the platform layer can tell about the machine's hardware. On this
// platform only the processor's model name is known.
//
// Free functions without shared state; any thread.

#include <istream>
#include <string>

namespace Platform
{
    struct HardwareInformation
    {
        // The processor's model name; empty when unknown.
        std::wstring processor;
        // Four more texts that this platform fills with fixed values.
        std::wstring item2;
        std::wstring item3 = L"not implemented";
        std::wstring item4 = L"not implemented";
        std::wstring item5;
    };

    // Reads "/proc/cpuinfo".
    HardwareInformation GetHardwareInformation();

    // The value of the last "model name : value" line of a cpuinfo listing
    // (a line counts only when it splits at ":" into exactly two pieces,
    // adjacent ":" counting as one), trimmed and decoded from UTF-8; empty
    // when there is none.
    std::wstring ProcessorNameFromCpuInfo(std::istream& cpuInfo);
}
