#pragma once
// Utils::IRawAlloc: a raw block allocator (the block allocator of the
// utilities implements it). Whoever holds the allocator owns it, usually
// through a boost::shared_ptr; thread rules are those of the implementation.

#include "Utils/IBasicInterface.h"

namespace Utils
{
    class IRawAlloc : public IBasicInterface
    {
    public:
        virtual unsigned char* Alloc(unsigned long size) = 0;
        virtual void Free(unsigned char* block) = 0;
    };
}
