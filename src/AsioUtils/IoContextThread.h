#pragma once
// AsioUtils::IoContextThread: one boost::asio::io_context served by a thread
// of its own, from construction to destruction. It is the common engine of
// the process's I/O threads ("AsioIo" of the WebSocket code, "NetThread" of
// the ZevNet sockets); each of them decides on its own when one exists.
//
// The creating thread owns it. The constructor starts the thread (named
// name + "/" + the creator's name) and returns only once the context serves
// handlers: the thread publishes the context from a handler posted into it.
// The destructor stops the context and joins the thread; handlers still
// queued are destroyed without running, on the I/O thread, together with
// the context that lives on that thread's stack. An exception that escapes a
// handler ends the process: the owner's escape handler, when given, runs
// first, inside the handler of that exception (so it may report it and end
// the process its own way); otherwise the exception leaves the thread's
// body. The context's reactor is made with the thread, so sockets made later
// need no descriptors beyond their own.
//
// RunSync runs a function on the thread and waits for its result. It always
// posts (the function runs after the work queued before it), never from the
// I/O thread itself: the caller checks that, with its own fatal assert.

#include "Utils/IBasicInterface.h"
#include "Utils/ThreadSyncEvent.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/function.hpp>
#include <boost/make_shared.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace AsioUtils
{
    class IoContextThread
    {
    public:
        explicit IoContextThread(const std::string& name, const boost::function<void()>& onEscape = {});
        IoContextThread(const IoContextThread&) = delete;
        IoContextThread& operator=(const IoContextThread&) = delete;
        // Fatal on the I/O thread itself (it would join itself).
        ~IoContextThread();

        // The served context; null once the thread has left its loop (the
        // owner checks it with its own fatal assert).
        boost::asio::io_context* ServedContext() const { return m_pContext.load(); }

        // Whether the caller runs on this thread.
        bool RunningInThread() const;

    private:
        void Body(const boost::shared_ptr<Utils::ThreadSyncEvent>& started);

        const boost::function<void()> m_onEscape;
        // Published by the thread's first handler, cleared when its loop has
        // ended; read without a lock by the holders of the object.
        std::atomic<boost::asio::io_context*> m_pContext{nullptr};
        std::unique_ptr<Utils::IVirtualDestroy> m_thread;
    };

    // Runs fn on the context's thread while the caller waits without a time
    // limit; returns fn's result. fn stays in the caller's frame.
    template<class TFn>
    auto RunSync(boost::asio::io_context& context, const TFn& fn) -> decltype(fn())
    {
        using Result = decltype(fn());
        const auto done = boost::make_shared<Utils::ThreadSyncEvent>();
        if constexpr (std::is_void_v<Result>)
        {
            boost::asio::post(context, [&fn, done] {
                fn();
                Utils::ThreadSyncEvent::Ready(done);
            });
            done->Wait(Utils::ThreadSyncEvent::Infinite);
        }
        else
        {
            std::optional<Result> result;
            boost::asio::post(context, [&fn, &result, done] {
                result.emplace(fn());
                Utils::ThreadSyncEvent::Ready(done);
            });
            done->Wait(Utils::ThreadSyncEvent::Infinite);
            return std::move(*result);
        }
    }
}
