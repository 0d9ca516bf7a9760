#include "Utils/CompressedFile.h"

// GCC 12 misreads the gzip header writer of Boost.Iostreams (one char put
// through a string back-inserter) as a copy of impossible size once inlined
// here; these are its known false positives for std::string::insert.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif

#include "Utils/StringUtils.h"

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include <ios>

namespace
{
    constexpr std::streamsize c_buffSize = 4096;

    // The file system takes names as UTF-8 bytes. The path library's own
    // conversion of a wide name follows the process locale and throws for a
    // non-ASCII name under the C locale.
    boost::filesystem::path NativePath(const std::wstring& name)
    {
        return boost::filesystem::path(Utils::WstringToUtf8(name));
    }
}

namespace Utils
{
    CompressedFile::CompressedFile(const std::wstring& src, const std::wstring& dst)
        : m_src(src), m_dst(dst), m_flag(false)
    {
    }

    void CompressedFile::MakeDest(bool flag)
    {
        m_flag = flag;

        boost::filesystem::ifstream source(NativePath(m_src), std::ios_base::in | std::ios_base::binary);
        boost::filesystem::ofstream dest(NativePath(m_dst),
                                         std::ios_base::out | std::ios_base::binary | std::ios_base::trunc);

        boost::iostreams::filtering_ostream chain;
        chain.push(boost::iostreams::gzip_compressor(boost::iostreams::gzip_params(), c_buffSize));
        chain.push(dest);

        // Copying closes the chain, which writes the gzip trailer.
        boost::iostreams::copy(source, chain, c_buffSize);
    }
}
