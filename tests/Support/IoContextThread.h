#pragma once
// TestSupport::IoContextThread: a boost::asio::io_context run by a thread of
// its own from construction to destruction, for tests and benchmarks that
// need an I/O thread beside the thread that drives them. The creating thread
// owns it; destruction lets the context run out of work and joins the thread.
// Header only: the benchmarks use it too.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <functional>
#include <future>
#include <thread>

namespace TestSupport
{
    class IoContextThread
    {
    public:
        IoContextThread() : m_work(boost::asio::make_work_guard(io)), m_thread([this] { io.run(); }) {}

        ~IoContextThread()
        {
            m_work.reset();
            m_thread.join();
        }

        IoContextThread(const IoContextThread&) = delete;
        IoContextThread& operator=(const IoContextThread&) = delete;

        // Runs fn on the I/O thread and waits for it; not from the I/O thread.
        void Run(const std::function<void()>& fn)
        {
            std::promise<void> done;
            boost::asio::post(io, [&] {
                fn();
                done.set_value();
            });
            done.get_future().wait();
        }

        boost::asio::io_context io;

    private:
        boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work;
        std::thread m_thread;
    };
}
