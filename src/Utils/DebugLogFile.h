#pragma once
// Utils::DebugLogFile: the process's first log, for code that runs before the
// log tree exists or must not depend on it (the platform layer, the crash
// reporter, start-up). Until a redirect is set, each line is appended to
// "debug_log_<program>.txt" in the temporary folder (UTF-8, a byte-order mark
// at the start of a new file, flushed after every line); once the log root
// sets its redirect, every line goes there instead. An earlier run's file is
// continued only when it is the user's own regular file; a link, or another
// user's file, under the name is left alone and the next name,
// "debug_log_<program>(1).txt", is taken.
//
// Static functions over process-wide state guarded by one lock that works
// from the start of static initialisation; any thread may call them, before
// and after logging is set up. A file that cannot be written is never
// reported: its lines are dropped.

#include <boost/function.hpp>

#include <string>

namespace Utils
{
    class DebugLogFile
    {
    public:
        using TLogFn = boost::function<void (const std::wstring&)>;

        // One line: with withTime, the local time ("2024-03-09 13:45:07.042
        // 03/09/2024") and ": " before the text.
        static void Write(const std::wstring& text, bool withTime);

        // The same after widening each byte to one character (no locale
        // conversion: only ASCII text passes unchanged).
        static void Write(const std::string& text, bool withTime);

        // Sends every later line to fn (the time flag is then not used); a
        // later call replaces it, nothing removes it. An empty fn is fatal.
        // fn runs outside the log's lock, on the writing thread; it must not
        // write to this log itself.
        static void SetRedirect(const TLogFn& fn);

        // The file the lines go to before a redirect is set (unless something
        // else holds that name: then "debug_log_<program>(1).txt" and so on);
        // empty when the system has no temporary folder.
        static std::string FilePath();

        DebugLogFile() = delete;
    };
}
