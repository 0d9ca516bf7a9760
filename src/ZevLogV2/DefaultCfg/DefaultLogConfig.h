#pragma once
// The directions a log root starts with, before logging is set up from the
// configuration:
//  1. "tmp-file": CSV lines to a log file in the temporary folder (left out
//     when no file can be made there);
//  2. "mem-store": a FormatterCollector with a DevNull device, which keeps a
//     copy of every record until the set-up replays them into the
//     configured directions.
// Applied once, by the root's constructor, through its ChangeDirections.

namespace ZevLogV2
{
    class LogRoot;

    void DefaultLogConfig(LogRoot& root);
}
