#pragma once
// Utils::IBiWriterStream: a byte sink. Producers such as the zlib pipes hand
// every piece of their output to it as soon as it exists, so the owner of the
// sink decides where the bytes collect. Implemented by the owner of the bytes;
// used on the thread of the producer that writes into it.

#include "Utils/IBasicInterface.h"

#include <cstddef>

namespace Utils
{
    class IBiWriterStream : public IBasicInterface
    {
    public:
        virtual void Write(unsigned char byte) = 0;
        virtual void Write(const void* data, std::size_t size) = 0;
    };
}
