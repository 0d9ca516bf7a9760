#pragma once
// TestUtils zip fixtures: archives built by the test itself with the minizip
// writer, and the few byte patches that turn a good archive into a hostile
// one (a forged entry count, a lying size, a broken CRC, an unknown method).
// Field offsets are those of the zip format's records.

#include <minizip/zip.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace TestUtils
{
    struct ZipEntrySpec
    {
        std::string name;
        std::string data;
        bool stored = false;        // no compression
        unsigned unixMode = 0;      // a Unix file mode, recorded as made on Unix when set
    };

    inline void WriteZip(const std::string& path, const std::vector<ZipEntrySpec>& entries)
    {
        zipFile zip = zipOpen64(path.c_str(), 0);
        ASSERT_NE(zip, nullptr) << path;
        for (const ZipEntrySpec& e : entries)
        {
            zip_fileinfo info{};
            info.external_fa = static_cast<uLong>(e.unixMode) << 16;
            const uLong madeBy = e.unixMode != 0 ? (3u << 8) | 20u : 0;
            ASSERT_EQ(zipOpenNewFileInZip4_64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                              e.stored ? 0 : Z_DEFLATED, e.stored ? 0 : Z_DEFAULT_COMPRESSION, 0,
                                              -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, madeBy, 0, 0),
                      ZIP_OK);
            ASSERT_EQ(zipWriteInFileInZip(zip, e.data.data(), static_cast<unsigned>(e.data.size())), ZIP_OK);
            ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
        }
        ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
    }

    inline std::string ReadBytes(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    inline void WriteBytes(const std::string& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }

    inline void Put16(std::string& bytes, std::size_t at, std::uint16_t v)
    {
        bytes[at] = static_cast<char>(v & 0xFF);
        bytes[at + 1] = static_cast<char>(v >> 8);
    }

    inline void Put32(std::string& bytes, std::size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
        {
            bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        }
    }

    // Every record with this signature (local header, central header, end).
    inline std::vector<std::size_t> Records(const std::string& bytes, const char* signature)
    {
        std::vector<std::size_t> at;
        for (std::size_t p = bytes.find(signature, 0, 4); p != std::string::npos; p = bytes.find(signature, p + 1, 4))
        {
            at.push_back(p);
        }
        return at;
    }

    constexpr const char* c_localHeader = "PK\x03\x04";
    constexpr const char* c_centralHeader = "PK\x01\x02";
    constexpr const char* c_endRecord = "PK\x05\x06";

    // The entry counts of the end record.
    inline void PatchEntryCount(std::string& bytes, std::uint16_t count)
    {
        const std::size_t end = Records(bytes, c_endRecord).back();
        Put16(bytes, end + 8, count);
        Put16(bytes, end + 10, count);
    }

    // The uncompressed size of every entry, in both headers.
    inline void PatchDeclaredSizes(std::string& bytes, std::uint32_t size)
    {
        for (std::size_t at : Records(bytes, c_localHeader)) Put32(bytes, at + 22, size);
        for (std::size_t at : Records(bytes, c_centralHeader)) Put32(bytes, at + 24, size);
    }

    // The compression method of every entry, in both headers.
    inline void PatchMethod(std::string& bytes, std::uint16_t method)
    {
        for (std::size_t at : Records(bytes, c_localHeader)) Put16(bytes, at + 8, method);
        for (std::size_t at : Records(bytes, c_centralHeader)) Put16(bytes, at + 10, method);
    }
}
