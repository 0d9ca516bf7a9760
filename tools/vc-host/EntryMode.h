#pragma once
// The entry mode of vc-host: instead of playing the remote-desktop client, it
// loads the plug-in and hands a command line that begins with "/entry" to the
// library's exported AppStart unchanged, so that every named entry of the
// library runs by name, as in a program built from the same sources:
//
//   vc-host --plugin LIB [--key-after-ms N] [--clock-ms M] [--as-limit-mb N]
//           [--no-core] /entry NAME [ARG...]
//
// AppStart gets this program's own path as its program path: the entry
// framework finds config.ini, its logs and the debug-mode marker "debug.mode"
// beside it (vc-host makes the marker there, else "/entry" is ignored), and
// an entry that starts a second copy of its program starts vc-host again.
// The options before "/entry" are the test seams of this one process:
//  --key-after-ms N  standard input becomes a pipe on which one key ("k")
//                    arrives N ms after the start (the console key poll);
//  --clock-ms M      the wall clock of the plug-in starts at M ms since the
//                    epoch (its millisecond tick is M modulo 2^32 then);
//  --as-limit-mb N   the address-space limit (soft) in MiB;
//  --no-core         no core file (core limit 0, soft).
// A copy of vc-host that the entry starts ("vc-host /entry ...", without
// --plugin) loads the same library (the variable VC_HOST_PLUGIN) and
// carries none of the seams: the limits are restored and the key pipe is not
// its input.
// The exit code is AppStart's result (an entry's -1 is 255).

namespace VcHost
{
    // The index of the first "/entry" argument, or 0 when there is none.
    int FindEntrySwitch(int argc, char** argv);

    // Runs the entry mode; argv[entryIndex] is "/entry". Returns the exit code.
    int RunEntryMode(int argc, char** argv, int entryIndex);
}
