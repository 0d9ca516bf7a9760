/*
 * Serves minizip's reads, seeks and tells from a byte range in memory. FileFuncs hands out a table
 * whose opaque pointer is the object itself; Open returns that pointer as the stream, and the
 * read, tell and seek callbacks cast it back. They share one position, which stays within
 * 0..m_size because Read clamps its count and Seek refuses to pass the end, so the unsigned
 * subtractions below cannot wrap.
 */
#include "Utils/ZipMemoryStream.h"

#include <algorithm>
#include <cstring>

namespace Utils
{
    ZipMemoryStream::ZipMemoryStream(const Platform::byte* data, std::size_t size)
        : m_data(data), m_size(size), m_pos(0)
    {
    }

    zlib_filefunc64_def ZipMemoryStream::FileFuncs()
    {
        zlib_filefunc64_def funcs{};
        funcs.zopen64_file = &Open;
        funcs.zread_file = &Read;
        funcs.zwrite_file = &Write;
        funcs.ztell64_file = &Tell;
        funcs.zseek64_file = &Seek;
        funcs.zclose_file = &Close;
        funcs.zerror_file = &TestError;
        funcs.opaque = this;
        return funcs;
    }

    voidpf ZipMemoryStream::Open(voidpf opaque, const void*, int mode)
    {
        // Any mode with the write bit is refused; a null stream tells minizip that the open
        // failed.
        if ((mode & ZLIB_FILEFUNC_MODE_WRITE) != 0)
        {
            return nullptr;
        }
        auto* self = static_cast<ZipMemoryStream*>(opaque);
        self->m_pos = 0;
        return self;
    }

    uLong ZipMemoryStream::Read(voidpf, voidpf stream, void* buffer, uLong size)
    {
        auto* self = static_cast<ZipMemoryStream*>(stream);
        // With 10 bytes held and the position at 8, a request for 5 copies 2 and returns 2; at the
        // end it returns 0.
        const std::size_t count = std::min<std::size_t>(size, self->m_size - self->m_pos);
        if (count > 0)
        {
            std::memcpy(buffer, self->m_data + self->m_pos, count);
        }
        self->m_pos += count;
        return count;
    }

    uLong ZipMemoryStream::Write(voidpf, voidpf, const void*, uLong)
    {
        return 0;
    }

    ZPOS64_T ZipMemoryStream::Tell(voidpf, voidpf stream)
    {
        return static_cast<ZipMemoryStream*>(stream)->m_pos;
    }

    // A position beyond the end is refused, as a file of that size would
    // leave nothing to read there.
    long ZipMemoryStream::Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
    {
        auto* self = static_cast<ZipMemoryStream*>(stream);
        std::size_t base = 0;
        switch (origin)
        {
        case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
        case ZLIB_FILEFUNC_SEEK_CUR: base = self->m_pos; break;
        case ZLIB_FILEFUNC_SEEK_END: base = self->m_size; break;
        default: return -1;
        }
        // Comparing with the distance left avoids a sum that a huge offset could wrap. With size
        // 10 and position 4, a seek of 6 from the current position lands on the end, while 7
        // returns -1 and leaves the position alone. From the end, 0 is the one offset accepted.
        if (offset > self->m_size - base)
        {
            return -1;
        }
        self->m_pos = base + static_cast<std::size_t>(offset);
        return 0;
    }

    int ZipMemoryStream::Close(voidpf, voidpf)
    {
        return 0;
    }

    int ZipMemoryStream::TestError(voidpf, voidpf)
    {
        return 0;
    }
}
