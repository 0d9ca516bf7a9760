#include "Utils/GzipString.h"

#include <zlib.h>

#include <climits>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

namespace
{
    constexpr int c_windowBitsGzip = 15 + 16;
    constexpr int c_memLevel = 9;
    constexpr std::size_t c_gzipBuffSize = 65536;

    // Hands zlib the input in pieces it can count (avail_in is 32 bits), so
    // inputs of 4 GiB or more are read whole instead of being cut.
    class InputFeeder
    {
    public:
        explicit InputFeeder(const std::string& str) : m_next(str.data()), m_left(str.size()) {}

        void Refill(z_stream& stream)
        {
            if (stream.avail_in != 0 || m_left == 0)
            {
                return;
            }
            const std::size_t piece = m_left < UINT_MAX ? m_left : UINT_MAX;
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(m_next));
            stream.avail_in = static_cast<uInt>(piece);
            m_next += piece;
            m_left -= piece;
        }

        bool AllGiven() const { return m_left == 0; }

    private:
        const char* m_next;
        std::size_t m_left;
    };

    // Appends the bytes by which zlib's output count has passed the result.
    void AppendGained(std::string& result, const z_stream& stream, const char* buff)
    {
        result.append(buff, stream.total_out - result.size());
    }

    // Ends the zlib stream on every way out of the function.
    using StreamEnd = std::unique_ptr<z_stream, int (*)(z_streamp)>;

    std::string ErrorText(const char* what, int code, const z_stream& stream)
    {
        return std::string("Exception during zlib ") + what + ": (" + std::to_string(code) + ") " +
               (stream.msg ? stream.msg : "N/A");
    }

    // Drives one zlib stream over the whole of `str` and collects its output:
    // refills the input, lets `step` make one deflate or inflate call (told
    // whether all input has been handed over) and appends what it gained,
    // until the stream ends. Output beyond `maxOutput` bytes throws before it
    // is stored; other failures throw with zlib's code and message.
    template<class Step>
    std::string RunStream(z_stream& zs, const std::string& str, const char* what, std::size_t maxOutput,
                          Step step)
    {
        InputFeeder input(str);
        char outbuffer[c_gzipBuffSize];
        std::string result;
        int ret;
        do
        {
            input.Refill(zs);
            zs.next_out = reinterpret_cast<Bytef*>(outbuffer);
            zs.avail_out = sizeof(outbuffer);
            ret = step(input.AllGiven());
            if (ret != Z_OK && ret != Z_STREAM_END)
            {
                break;
            }
            if (zs.total_out > maxOutput)
            {
                throw std::runtime_error(std::string("Exception during zlib ") + what +
                                         ": output exceeds the limit");
            }
            AppendGained(result, zs, outbuffer);
        } while (ret == Z_OK);

        if (ret != Z_STREAM_END)
        {
            throw std::runtime_error(ErrorText(what, ret, zs));
        }
        return result;
    }
}

namespace Utils
{
    std::string compress_gzip(const std::string& str, int compressionlevel)
    {
        z_stream zs{};
        if (deflateInit2(&zs, compressionlevel, Z_DEFLATED, c_windowBitsGzip, c_memLevel,
                         Z_DEFAULT_STRATEGY) != Z_OK)
        {
            throw std::runtime_error("deflateInit2 failed while compressing.");
        }
        const StreamEnd end(&zs, deflateEnd);

        return RunStream(zs, str, "compression", std::numeric_limits<std::size_t>::max(),
                         [&zs](bool allGiven) { return deflate(&zs, allGiven ? Z_FINISH : Z_NO_FLUSH); });
    }

    std::string decompress_gzip(const std::string& str, std::size_t maxOutput)
    {
        z_stream zs{};
        if (inflateInit2(&zs, c_windowBitsGzip) != Z_OK)
        {
            throw std::runtime_error("inflateInit2 failed while decompressing.");
        }
        const StreamEnd end(&zs, inflateEnd);

        return RunStream(zs, str, "decompression", maxOutput, [&zs](bool) {
            const int ret = inflate(&zs, Z_NO_FLUSH);
            return ret == Z_BUF_ERROR ? Z_STREAM_END : ret;  // no more input: keep what was decoded
        });
    }
}
