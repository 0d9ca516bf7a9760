#pragma once
// The console of the process: a non-blocking key poll and screen clearing.
//
// Any thread may call them; in the system only one thread at a time polls
// the keyboard, so the one-time terminal switch of KeyWasPressed is unlocked.

namespace Platform
{
    // The next byte waiting on the standard input, or -1 when none waits.
    // The first call switches the terminal to key-by-key input (echo and the
    // other flags stay; nothing restores them) and makes stdin unbuffered.
    int KeyWasPressed();

    // Runs the command "clear".
    void ClearScreen();
}
