/*
 * Wraps an I/O context in a function that posts to it; post never runs fn inside the call, even on
 * the context's own thread.
 */
#include "AsioUtils/AsioCrossThreadRef.h"

#include "ESS/ErrorsSubsystem.h"

#include <boost/asio/post.hpp>

namespace boost
{
    namespace asio
    {
        Utils::CtRefImpl::PutMsgFn operator<<(const Utils::CrossThreadSpecStream&, io_context& io)
        {
            io_context* context = &io;
            return [context](const boost::function<void()>& fn) {
                ESS_ASSERT(fn);
                boost::asio::post(*context, fn);
            };
        }
    }
}
