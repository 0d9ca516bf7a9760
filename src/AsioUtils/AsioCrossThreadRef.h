#pragma once
// The posting function that makes an I/O context the owner of cross-thread
// references (Utils::CtRefImpl::CrossThreadRefHostEx): each function is
// posted to the context and runs on the thread that runs it. The context is
// held by reference and must outlive the host.

#include "Utils/CrossThreadRefHost.h"

#include <boost/asio/io_context.hpp>

namespace boost
{
    namespace asio
    {
        // The returned function is fatal "fn" for an empty function.
        Utils::CtRefImpl::PutMsgFn operator<<(const Utils::CrossThreadSpecStream&, io_context& io);
    }
}
