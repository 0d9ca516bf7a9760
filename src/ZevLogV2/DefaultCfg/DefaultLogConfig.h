#pragma once
// The directions a log root starts with, before logging is set up from the
// configuration: "tmp-file" (CSV lines to a log file in the temporary
// folder) and "mem-store" (a copy of every record, kept until the set-up
// replays them). Applied once, by the root's constructor, under its lock.

namespace ZevLogV2
{
    class LogRoot;

    void DefaultLogConfig(LogRoot& root);
}
