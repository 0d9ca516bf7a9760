#pragma once
// The posting function that makes a message object the owner of
// cross-thread references (Utils::CtRefImpl::CrossThreadRefHostEx): it posts
// each function at once to the object's thread. It holds the object by
// address; the host stops using it when the host is destroyed.

#include "Utils/CrossThreadRefHost.h"

namespace iCore
{
    class MsgObject;

    // The returned function is fatal "fn" for an empty function; posting
    // while the object's destruction is under way is fatal too.
    Utils::CtRefImpl::PutMsgFn operator<<(const Utils::CrossThreadSpecStream&, MsgObject& obj);
}
