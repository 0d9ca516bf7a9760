#pragma once
// The application start frame: what every process built from these sources
// runs first. It records the executable and its command line, prepares the
// environment, runs the deferred initialisers that static initialisation
// registered, installs the exception hook (records on the node "ESS") and the
// Qt message hook (records on the node "QtMsg"), and writes the start banner
// to the early debug log.
//
// AppStartWithAsyncDest and AppStart run once per process on the caller's
// thread, which must be the only thread using the start frame then. The
// holder removes the hooks when it is destroyed (on one thread, while no other
// thread is inside them): the Qt hook first, then the exception hook.

#include "Utils/IBasicInterface.h"

#include <boost/function.hpp>

#include <QLoggingCategory>

#include <memory>
#include <string>

namespace ZevLogV2
{
    class Log;
}

// Both are exported from the plug-in for executables built from the same
// sources (default visibility; the plug-in's export list names them).
// Starts the application and returns the holder of its hooks.
__attribute__((visibility("default"))) std::unique_ptr<Utils::IVirtualDestroy> AppStartWithAsyncDest(int argc, char** argv);

// The whole life of a host executable: start-up, the named entry the command
// line chooses ("app", or in debug mode the one after "/entry"), end. Returns
// the entry's result.
__attribute__((visibility("default"))) int AppStart(int argc, char** argv);

// The category "plovex.appstart" of the start frame's Qt messages.
QLoggingCategory& g_qtLogCatergoryAppStart();

// A manual check of the Qt hook: a debug message, a critical message of the
// start frame's category, a debug message while a hook lives, a warning.
void TestQtLogHook();

namespace AppUtils
{
    // The node "Loading" under the root, made on the first call.
    ZevLogV2::Log* AppLoadingLog();

    // Runs f and logs "state '<name>' time <ms> ms" on "Loading"; an
    // exception from f passes through and nothing is logged. An empty name
    // or function is fatal.
    void LoadingStage(const std::string& name, const boost::function<void()>& f);
}
