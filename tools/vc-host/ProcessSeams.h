#pragma once
// The seams that vc-host's entry mode sets on its own process (key press,
// resource limits) and the hand-over that keeps them from a copy of vc-host
// that the plug-in starts: the process that sets a seam records what it
// changed in the environment variable VC_HOST_SEAMS, and a vc-host that
// starts with that variable set undoes it for itself first.
//
// All on the main thread, before the plug-in is loaded; the key press comes
// from a thread of its own.

#include <cstdint>
#include <optional>

namespace VcHost
{
    struct Seams
    {
        std::optional<int> keyAfterMs;
        std::optional<std::uint64_t> asLimitMb;
        bool noCore = false;
    };

    // Undoes what a parent vc-host recorded, and forgets the record.
    void UndoInheritedSeams();

    // Applies the seams; false (with the reason on the standard error) when
    // a limit cannot be set.
    bool ApplySeams(const Seams& seams);
}
