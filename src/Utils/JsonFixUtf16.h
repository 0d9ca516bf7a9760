#pragma once
// Repair of "\u" escapes for the JSON reader. Text may carry a character
// above U+FFFF as two "\u" escapes that form a UTF-16 surrogate pair; the
// reader alone would decode each escape into one wide character and leave two
// unpaired surrogates. At application start-up (deferred initialisation,
// priority 0) this file installs Json::g_fixUtf16Hook: a run of two or more
// consecutive "\uXXXX" escapes is decoded together as UTF-16 (low byte first,
// through Qt's "UTF-16" codec; a leading U+FEFF or U+FFFE is a character, not
// a byte-order mark), and a single escape, or a run the hook cannot
// read, is left to the reader's own rule (the well-formed escapes of a run
// before its malformed one get that rule from the hook at once, so a run is
// read once however long it is). The hook never lets an exception out: each
// failure is reported to the exception hooks, counted and declined.
//
// The counters are atomic; any thread may parse while another reads them.

#include <string>

namespace Utils
{
    // Finds Qt's "UTF-16" codec (fatal when missing) and installs the hook.
    // Run once, by deferred initialisation at priority 0: the reading tree
    // registers it, so that every program that reads JSON links it.
    void InitJsonFixUtf16();

    // "seq converted <runs converted>, exceptions <failures swallowed>"; the
    // two counters are read one after the other, not as one snapshot.
    std::string GetJsonFixUtf16Stats();
}
