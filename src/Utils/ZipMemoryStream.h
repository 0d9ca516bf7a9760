#pragma once
// Utils::ZipMemoryStream: minizip's file functions over bytes held in memory,
// so that an archive can be read without a file. The stream does not own the
// bytes; they must outlive every minizip handle opened over it. One handle,
// one thread.

#include "Platform/PlatformTypes.h"

#include <minizip/ioapi.h>

#include <cstddef>

namespace Utils
{
    class ZipMemoryStream
    {
    public:
        ZipMemoryStream(const Platform::byte* data, std::size_t size);

        ZipMemoryStream(const ZipMemoryStream&) = delete;
        ZipMemoryStream& operator=(const ZipMemoryStream&) = delete;

        // The function table to hand to unzOpen2_64 (any non-null path).
        zlib_filefunc64_def FileFuncs();

    private:
        static voidpf Open(voidpf opaque, const void* path, int mode);
        static uLong Read(voidpf opaque, voidpf stream, void* buffer, uLong size);
        static uLong Write(voidpf opaque, voidpf stream, const void* buffer, uLong size);
        static ZPOS64_T Tell(voidpf opaque, voidpf stream);
        static long Seek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin);
        static int Close(voidpf opaque, voidpf stream);
        static int TestError(voidpf opaque, voidpf stream);

        const Platform::byte* m_data;
        std::size_t m_size;
        std::size_t m_pos;
    };
}
