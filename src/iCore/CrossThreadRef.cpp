/*
 * Turns a message object into a posting function that hands each given function to RunFunctor
 * without delay.
 */
#include "iCore/CrossThreadRef.h"

#include "ESS/ErrorsSubsystem.h"
#include "iCore/MsgObject.h"

namespace iCore
{
    Utils::CtRefImpl::PutMsgFn operator<<(const Utils::CrossThreadSpecStream&, MsgObject& obj)
    {
        MsgObject* object = &obj;
        return [object](const boost::function<void()>& fn) {
            ESS_ASSERT(fn);
            object->RunFunctor(fn, 0, false);
        };
    }
}
