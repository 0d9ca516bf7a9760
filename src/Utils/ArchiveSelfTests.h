#pragma once
// Manual checks of the archive and date-time utilities, for a developer to
// call; neither has pass or fail checks of its own.
//
//  - RunUnzipTest: extracts a zip archive into the folder "ext" beside it,
//    entry names in code page "IBM 866", without overwriting, keeping only
//    folders and JPEG pictures (by name, or by the JFIF marker at bytes 6..9).
//    Unzip's failures (FileExists on a second run) pass to the caller.
//  - DtCaptureVisualCheck: prints the local date and time 32 times, 200 ms
//    apart, as "d.M.yyyy H:mm:ss.zzz". The overload takes the clock, the
//    pause and the stream, so that a test runs it without waiting.
//
// The caller's thread.

#include <QDateTime>
#include <QString>

#include <functional>
#include <ostream>

namespace Utils
{
    void RunUnzipTest(QString archivePath);

    void DtCaptureVisualCheck();
    void DtCaptureVisualCheck(const std::function<QDateTime()>& now, const std::function<void(int ms)>& sleep,
                              std::ostream& out);
}
