#pragma once
// iCore::ICheckObject: the check signature of a message object. A message
// records its destination's signature when it is made and compares it before
// it runs, so a message that reaches a destroyed object, or a new object at
// the same address, is caught. The signature is non-zero for the object's
// whole life and 0 after it. It is the first base of iCore::MsgObjectBase;
// the signature is read on any thread.
//
// iCore::ICheckGenerator: the source of signatures; every message thread is
// one, and its objects draw their signature from it when they are made.

#include "Utils/IBasicInterface.h"
#include "Utils/AtomicTypes.h"

namespace iCore
{
    class ICheckGenerator : public Utils::IBasicInterface
    {
    public:
        virtual int GenerateCheckSignature() const = 0;
    };

    class ICheckObject
    {
    public:
        // Fatal "signature == m_checkSignature.Get()" when the object's
        // signature is not the given one.
        void SignatureCheck(int signature) const;

        int GetCheckSignature() const { return m_checkSignature.AtomicLoad(); }

    protected:
        ICheckObject() = default;
        ~ICheckObject();
        ICheckObject(const ICheckObject&) = delete;
        ICheckObject& operator=(const ICheckObject&) = delete;

        Utils::AtomicInt m_checkSignature;
    };
}
