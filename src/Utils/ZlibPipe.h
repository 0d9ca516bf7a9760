#pragma once
// Streaming zlib-format pipes: Utils::ZlibDeflate compresses and
// Utils::ZlibInflate decompresses blocks of bytes, handing every filled piece
// of output to a Utils::IBiWriterStream. Each pipe owns its zlib state and one
// output buffer, allocated once and reused for every pass. A pipe belongs to
// one owner and is used by one thread at a time; after it has finished its
// stream, or after an exception from Add, it may only be destroyed.
//
// Misuse (null data, empty blocks, a zero-sized buffer, adding after the end)
// is a fatal assertion; a failure reported by zlib is a Utils::ZlibException.

#include "ESS/Exceptions.h"
#include "Utils/IBiWriterStream.h"

#include <cstddef>
#include <memory>

namespace Utils
{
    class ZlibException : public ESS::Exception
    {
    public:
        using ESS::Exception::Exception;
    };

    class ZlibDeflate
    {
    public:
        // A zlib stream (header and Adler-32 trailer) at the default level;
        // buffSize is the size of the output buffer in bytes.
        ZlibDeflate(IBiWriterStream& out, int buffSize);
        ~ZlibDeflate();

        ZlibDeflate(const ZlibDeflate&) = delete;
        ZlibDeflate& operator=(const ZlibDeflate&) = delete;

        // Compresses one block. With final set the stream is finished and
        // everything still held back is written; nothing may follow. Without
        // it, zlib may keep output back until a later block.
        void Add(const void* pData, int dataSize, bool final);

    private:
        class ZStream;
        std::unique_ptr<ZStream> m_stream;
    };

    class ZlibInflate
    {
    public:
        // A zlib-stream decompressor. buffSize is the size of the output
        // buffer; maxOutput bounds the bytes it will ever hand to the sink:
        // a stream that would inflate beyond it throws before the excess
        // reaches the sink, so compressed bombs cost no memory.
        ZlibInflate(IBiWriterStream& out, int buffSize, std::size_t maxOutput);
        ~ZlibInflate();

        ZlibInflate(const ZlibInflate&) = delete;
        ZlibInflate& operator=(const ZlibInflate&) = delete;

        // Decompresses one block; finished becomes true exactly when the end
        // of the zlib stream was reached. Returns the input bytes consumed:
        // the whole block, or less when the stream ended inside it (bytes
        // after the end stay unconsumed).
        int Add(const void* pData, int dataSize, bool& finished);

    private:
        class ZStream;
        std::unique_ptr<ZStream> m_stream;
    };
}
