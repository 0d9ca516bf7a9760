#pragma once
// iCore::MsgBase: the unit of work a message thread queues and runs. A
// message is addressed to one message object (its destination) and, before it
// does its work, checks that the destination has not asked to be destroyed
// and still carries the signature recorded when the message was made.
//
// Ownership: whoever holds the pointer owns the message - its creator until
// it is posted, then the queue, then the message processor while it runs.
// Made on any thread; checked and run on the destination's thread; deleted on
// whatever thread ends its life. Its memory comes from iCore::MsgMemory.
//
// iCore::ThreadMsgCounterChecker: a member of every message thread that
// counts the live message threads of the process under a process-wide lock,
// which the deferred initialisation creates; the last thread to go checks
// that no counted message is left.

#include "Utils/SafeRef.h"
#include "iCore/MsgMemory.h"

#include <cstddef>
#include <new>
#include <string>

namespace iCore
{
    class MsgObjectBase;

    class MsgBase
    {
    public:
        // Counts live messages in MsgBase::Counter; no message type of the
        // system contains one.
        class MsgCounter
        {
        public:
            MsgCounter();
            ~MsgCounter();
            MsgCounter(const MsgCounter&) = delete;
            MsgCounter& operator=(const MsgCounter&) = delete;
        };

        // Fatal "pObject" for a null destination.
        explicit MsgBase(MsgObjectBase* destination);
        MsgBase(const MsgBase&) = delete;
        MsgBase& operator=(const MsgBase&) = delete;

        // Every message lives in memory from iCore::MsgMemory, which
        // recycles it between the threads that make and run messages.
        // Over-aligned types keep the heap's aligned forms.
        static void* operator new(std::size_t size) { return MsgMemory::Allocate(size); }
        static void operator delete(void* block) noexcept { MsgMemory::Release(block); }
        static void* operator new(std::size_t size, std::align_val_t align) { return ::operator new(size, align); }
        static void operator delete(void* block, std::align_val_t align) noexcept { ::operator delete(block, align); }

        virtual void Execute() = 0;
        virtual ~MsgBase();
        virtual MsgBase* Clone() = 0;
        virtual std::string TypeName() = 0;

        // Nothing when the recorded signature is 0; otherwise the
        // destination's signature check.
        void SignatureCheck();
        // Fatal when the destination has asked to be destroyed.
        void CheckDestination();
        // Identity; a null object matches a message without destination.
        bool IsDestinationTo(const MsgObjectBase* object) const;

        // Fatal "Counter.Get() == 0" when counted messages are alive.
        static void CounterCheck();

    private:
        Utils::SafeRef<MsgObjectBase> m_destination;
        int m_signature;
    };

    class ThreadMsgCounterChecker
    {
    public:
        ThreadMsgCounterChecker();
        ~ThreadMsgCounterChecker();
        ThreadMsgCounterChecker(const ThreadMsgCounterChecker&) = delete;
        ThreadMsgCounterChecker& operator=(const ThreadMsgCounterChecker&) = delete;

        // The number of live message threads in the process.
        static int ThreadCount();
    };
}
