/*
 * Wraps zlib's deflate and inflate so that blocks of any positive size go in and output leaves
 * through a writer in pieces no larger than one buffer. An Add call reaches the hidden ZStream,
 * which points zlib at the caller's block and lets Pump run passes until zlib has no more output
 * waiting. Both directions share Pump and differ in the step they run and in the approval of
 * output, which inflating uses to enforce its bound. The z_stream carries the state from one block
 * to the next, so blocks must be added in stream order.
 */
#include "Utils/ZlibPipe.h"

#include "ESS/ErrorsSubsystem.h"

#include <boost/any.hpp>
#include <zlib.h>

#include <vector>

namespace
{
    // Runs zlib passes with the whole buffer as output space until a pass
    // leaves room in it; each pass's output is first shown to `approve` (which
    // may throw) and then handed to the writer. Returns the last zlib result.
    template<class Step, class Approve>
    int Pump(z_stream& stream, std::vector<unsigned char>& buff, Utils::IBiWriterStream& writer,
             Step step, Approve approve)
    {
        int ret;
        // A completely filled buffer may mean that zlib still has output waiting, so another pass
        // follows. With a 4-byte buffer, 10 bytes of output take passes of 4, 4 and 2; 8 bytes
        // take 4, 4 and an empty third pass that writes nothing. An empty buffer would keep
        // avail_out at 0, which is why both callers assert that it has a size.
        do
        {
            stream.next_out = buff.data();
            stream.avail_out = static_cast<uInt>(buff.size());
            ret = step();
            const std::size_t have = buff.size() - stream.avail_out;
            if (have > 0)
            {
                approve(have);
                writer.Write(buff.data(), have);
            }
        } while (stream.avail_out == 0);
        return ret;
    }

    void GiveInput(z_stream& stream, const void* pData, int dataSize)
    {
        // zlib does not write through next_in; its type merely lacks const.
        stream.next_in = static_cast<Bytef*>(const_cast<void*>(pData));
        // zlib counts avail_in down as it consumes the block; both callers read it after the pump
        // to see what was left over.
        stream.avail_in = static_cast<uInt>(dataSize);
    }
}

namespace Utils
{
    class ZlibDeflate::ZStream
    {
    public:
        // Value-initialising m_stream nulls the allocator fields that deflateInit reads, which
        // selects zlib's default allocators. The writer is held by reference and must outlive the
        // pipe. If the constructor throws, the destructor does not run, so deflateEnd is not
        // called on a state that was not set up.
        ZStream(IBiWriterStream& writer, int buffSize)
            : m_writer(writer), m_buff(static_cast<std::size_t>(buffSize), 0), m_stream(), m_finalize(false)
        {
            if (deflateInit(&m_stream, Z_DEFAULT_COMPRESSION) != Z_OK)
            {
                ESS_THROW_PAYLOAD(ZlibException, L"deflateInit", boost::any());
            }
        }

        ~ZStream()
        {
            deflateEnd(&m_stream);
        }

        void Deflate(const void* pData, int dataSize, bool final)
        {
            ESS_ASSERT(pData != 0);
            ESS_ASSERT(dataSize > 0);
            ESS_ASSERT(!m_buff.empty());
            ESS_ASSERT(!m_finalize);

            // Set before any work, so a final block that fails halfway also closes the pipe to
            // further blocks.
            m_finalize = final;
            GiveInput(m_stream, pData, dataSize);
            const int flush = final ? Z_FINISH : Z_NO_FLUSH;

            const int ret = Pump(m_stream, m_buff, m_writer,
                                 [&] { return Step(flush); },
                                 [](std::size_t) {});

            // Under Z_FINISH, deflate reports Z_STREAM_END once the trailer is out, and Pump keeps
            // supplying output space until then.
            if (final)
            {
                ESS_ASSERT(ret == Z_STREAM_END);
            }
            // Pump returns after a pass that left output room, which means deflate had taken all
            // of the input. Leftover bytes would be lost, because the next block replaces next_in.
            ESS_ASSERT(m_stream.avail_in == 0);
        }

    private:
        int Step(int flush)
        {
            // Z_BUF_ERROR is passed back as an ordinary result: it is what the extra pass after an
            // exactly filled buffer gets when there is nothing left to do.
            const int ret = deflate(&m_stream, flush);
            if (ret == Z_STREAM_ERROR)
            {
                ESS_THROW_PAYLOAD(ZlibException, L"deflate", boost::any());
            }
            return ret;
        }

        IBiWriterStream& m_writer;
        std::vector<unsigned char> m_buff;
        z_stream m_stream;
        bool m_finalize;
    };

    class ZlibInflate::ZStream
    {
    public:
        ZStream(IBiWriterStream& writer, int buffSize, std::size_t maxOutput)
            : m_writer(writer), m_buff(static_cast<std::size_t>(buffSize), 0), m_stream(),
              m_finalized(false), m_maxOutput(maxOutput), m_written(0)
        {
            if (inflateInit(&m_stream) != Z_OK)
            {
                ESS_THROW_PAYLOAD(ZlibException, L"inflateInit", boost::any());
            }
        }

        ~ZStream()
        {
            inflateEnd(&m_stream);
        }

        int Inflate(const void* pData, int dataSize, bool& finished)
        {
            ESS_ASSERT(pData != 0);
            ESS_ASSERT(dataSize > 0);
            ESS_ASSERT(!m_buff.empty());
            ESS_ASSERT(!m_finalized);

            GiveInput(m_stream, pData, dataSize);

            const int ret = Pump(m_stream, m_buff, m_writer,
                                 [this] { return Step(); },
                                 [this](std::size_t have) { Approve(have); });

            m_finalized = (ret == Z_STREAM_END);
            finished = m_finalized;

            // Unconsumed input is legitimate after the end of the stream only. Anywhere else the
            // next block would replace next_in and those bytes would be skipped.
            if (m_stream.avail_in != 0 && !m_finalized)
            {
                ESS_THROW_PAYLOAD(ZlibException, L"Block misalign!", boost::any());
            }
            // If the stream ends after 60 bytes of a 100-byte block, avail_in is 40 and the result
            // is 60, so the caller knows where the following data begins.
            return dataSize - static_cast<int>(m_stream.avail_in);
        }

    private:
        int Step()
        {
            // Z_NEED_DICT counts as an error because no preset dictionary is supplied here.
            const int ret = inflate(&m_stream, Z_NO_FLUSH);
            switch (ret)
            {
            case Z_DATA_ERROR:
            case Z_MEM_ERROR:
            case Z_NEED_DICT:
                ESS_THROW_PAYLOAD(ZlibException, L"inflate error", boost::any());
            case Z_STREAM_ERROR:
                ESS_THROW_PAYLOAD(ZlibException, L"inflate", boost::any());
            default:
                return ret;  // Z_BUF_ERROR only says no progress was possible
            }
        }

        // Refuses output beyond the bound before the sink receives it.
        void Approve(std::size_t have)
        {
            // m_written never passes m_maxOutput, so the subtraction cannot wrap. With a limit of
            // 100 and 90 written, a piece of 10 is let through and one of 11 is refused whole: the
            // writer gets none of it.
            if (have > m_maxOutput - m_written)
            {
                ESS_THROW_PAYLOAD(ZlibException, L"inflate output exceeds the limit", boost::any());
            }
            m_written += have;
        }

        IBiWriterStream& m_writer;
        std::vector<unsigned char> m_buff;
        z_stream m_stream;
        bool m_finalized;
        const std::size_t m_maxOutput;
        std::size_t m_written;
    };

    ZlibDeflate::ZlibDeflate(IBiWriterStream& out, int buffSize)
        : m_stream(std::make_unique<ZStream>(out, buffSize))
    {
    }

    // Defaulted after the body of ZStream, because unique_ptr needs the complete type to delete
    // it.
    ZlibDeflate::~ZlibDeflate() = default;

    void ZlibDeflate::Add(const void* pData, int dataSize, bool final)
    {
        m_stream->Deflate(pData, dataSize, final);
    }

    ZlibInflate::ZlibInflate(IBiWriterStream& out, int buffSize, std::size_t maxOutput)
        : m_stream(std::make_unique<ZStream>(out, buffSize, maxOutput))
    {
    }

    ZlibInflate::~ZlibInflate() = default;

    int ZlibInflate::Add(const void* pData, int dataSize, bool& finished)
    {
        return m_stream->Inflate(pData, dataSize, finished);
    }
}
