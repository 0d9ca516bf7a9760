#pragma once
// The one I/O context of the process's WebSocket work, served by the thread
// "AsioIo".
//
//  - AsioUtils::IoContextRef: a counted reference to it. The first reference
//    of the process starts "AsioIo" (and waits until its context serves); the
//    last one stops the context and joins the thread. A later reference
//    starts a fresh thread and context. The host itself is never destroyed,
//    so a reference may be released at process exit. References are taken
//    and released on owner threads, never on "AsioIo" (the last release
//    would wait for itself: a fatal assert).
//  - AsioUtils::ExecSync: runs a function on "AsioIo" (always posted, after
//    the work already queued) while the caller waits without a time limit,
//    and returns its result. Owner sides create their I/O sides with it.
//  - AsioUtils::DeleteSync: a guard whose destruction deletes an object on
//    "AsioIo" while the destroyer waits. The reference given must outlive the
//    guard (holders declare the reference before the guard).
//
// Both blocking calls are fatal "!ref.RunningInIoThread()" on "AsioIo" itself.
// Taking and releasing references run under the process-wide recursive mutex
// (Utils::GlobalMutextLock), held while the thread starts and while it is
// joined, so nothing that runs on "AsioIo" may take that mutex. An exception
// that escapes a handler on "AsioIo" ends the process.

#include "AsioUtils/IoContextThread.h"
#include "Utils/FuncRAII.h"
#include "Utils/IBasicInterface.h"

#include <boost/asio/io_context.hpp>

#include <memory>

namespace AsioUtils
{
    class IoContextHost;

    class IoContextRef
    {
    public:
        // Takes one more reference; starts "AsioIo" when it is the first.
        explicit IoContextRef(IoContextHost& host);
        IoContextRef(const IoContextRef& other);
        IoContextRef& operator=(const IoContextRef&) = delete;
        // Releases it; the last one stops and joins "AsioIo".
        ~IoContextRef();

        // Fatal "m_pContext" when no thread runs.
        boost::asio::io_context& Context() const;

        // Whether the caller runs on "AsioIo".
        bool RunningInIoThread() const;

    private:
        IoContextHost& m_host;
    };

    // A new reference to the process's host, made on first use.
    IoContextRef GetIoContextRef();

    namespace details
    {
        void AssertNotInIoThread(const IoContextRef& ref);
    }

    template<class TFn>
    auto ExecSync(IoContextRef& ref, const TFn& fn) -> decltype(fn())
    {
        details::AssertNotInIoThread(ref);
        return RunSync(ref.Context(), fn);
    }

    template<class T>
    std::unique_ptr<Utils::IVirtualDestroy> DeleteSync(IoContextRef& ref, T* p)
    {
        return std::make_unique<Utils::FuncRAII>([&ref, p] {
            ExecSync(ref, [p] {
                delete p;
                return 0;
            });
        });
    }
}
