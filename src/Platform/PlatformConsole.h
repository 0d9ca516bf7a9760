#pragma once
// The console of the process: a non-blocking key poll and screen clearing.
//
// Any thread may call them; in the system only one thread at a time polls
// the keyboard, so the one-time terminal switch of KeyWasPressed is unlocked.

namespace Platform
{
    // The next byte waiting on descriptor 0, or -1 when none waits. It reads
    // the descriptor and never the standard input stream, whose lock another
    // thread of the host may hold while it waits for a line: the poll takes
    // no lock and does not wait, also when another reader of the same input
    // takes the counted byte first.
    // The first call switches a terminal to key-by-key input (echo and the
    // other flags stay; nothing restores them).
    int KeyWasPressed();

    // Runs the command "clear".
    void ClearScreen();
}
