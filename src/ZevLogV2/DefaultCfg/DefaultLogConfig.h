#pragma once
// The directions a log root starts with, before logging is set up from the
// configuration:
//  1. "tmp-file": CSV lines to a log file in the system's temporary folder
//     (TMPDIR when set), named as a plain file device names a file in a
//     folder; left out when no file can be made there, and the root then
//     runs with "mem-store" alone;
//  2. "mem-store": a FormatterCollector with a DevNull device, which keeps a
//     copy of every record until the set-up replays them into the
//     configured directions.
// Applied once, by the root's constructor, through its ChangeDirections.
//
// The temporary file stays open for as long as its direction exists: the
// root is never destroyed, so when logging is never set up the device
// writes until the process has ended, static destruction included (the
// plain file device is built for that, see LogFileOutput.cpp).

namespace ZevLogV2
{
    class LogRoot;

    void DefaultLogConfig(LogRoot& root);

    // Removes the process root's "tmp-file" direction and then deletes its
    // file. Without such a direction it changes nothing; when its device is
    // no file device it writes "cast error" as a warning on the root node
    // and keeps the direction. Any thread; the change runs under the root's
    // lock, the deletion after it.
    void DeleteDefaultTmpFile();

    // The same for a root of its own (tests, benchmarks).
    void DeleteDefaultTmpFile(LogRoot& root);
}
