/*
 * Fails a message whose recorded signature differs, as after destruction, which stores 0 here.
 */
#include "iCore/ICheckObject.h"

#include "ESS/ErrorsSubsystem.h"

namespace iCore
{
    void ICheckObject::SignatureCheck(int signature) const
    {
        ESS_ASSERT(signature == m_checkSignature.Get());
    }

    ICheckObject::~ICheckObject()
    {
        m_checkSignature.AtomicStore(0);
    }
}
