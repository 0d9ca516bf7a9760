#include "AsioUtils/IoContextThread.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/ThreadRunFn.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/udp.hpp>

namespace AsioUtils
{
    IoContextThread::IoContextThread(const std::string& name, const boost::function<void()>& onEscape)
        : m_onEscape(onEscape)
    {
        const auto started = boost::make_shared<Utils::ThreadSyncEvent>();
        m_thread = Utils::CreateThreadRunFn([this, started] { Body(started); }, name);
        started->Wait(Utils::ThreadSyncEvent::Infinite);
    }

    IoContextThread::~IoContextThread()
    {
        boost::asio::io_context* const pContext = m_pContext.load();
        if (pContext != nullptr)
        {
            ESS_ASSERT(!pContext->get_executor().running_in_this_thread());
            pContext->stop();
        }
        m_thread.reset();
    }

    bool IoContextThread::RunningInThread() const
    {
        boost::asio::io_context* const pContext = m_pContext.load();
        return pContext != nullptr && pContext->get_executor().running_in_this_thread();
    }

    void IoContextThread::Body(const boost::shared_ptr<Utils::ThreadSyncEvent>& started)
    {
        boost::asio::io_context context;
        // The reactor (with descriptors of its own) is made now, with the
        // thread, rather than by the first socket: a socket made when no
        // descriptor is left then fails alone, without ending the process.
        { const boost::asio::ip::udp::socket reactorUser(context); }
        {
            auto work = boost::asio::make_work_guard(context);
            // Published from inside the loop: the creator returns only once
            // the context serves handlers.
            boost::asio::post(context, [this, &context, started] {
                m_pContext.store(&context);
                Utils::ThreadSyncEvent::Ready(started);
            });
            try
            {
                context.run();
            }
            catch (...)
            {
                if (m_onEscape)
                {
                    m_onEscape();
                }
                throw;
            }
        }
        m_pContext.store(nullptr);
        // The context goes here: its services shut down and the handlers
        // still queued are destroyed without running.
    }
}
