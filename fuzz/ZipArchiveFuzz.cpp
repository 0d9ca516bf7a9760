// Fuzzes the zip reader with the bytes of an archive, read from memory through
// minizip's file-function table: opening (the announced entry count against
// the archive's size), the walk through the entries, the lookup by name and
// the reading of each entry's data (inflate, CRC check, reading again from
// the start). The property is that every input is either refused with a
// ZipException or walked to its end, that no entry delivers more bytes than it
// declares, that reading an entry twice gives the same bytes, and that nothing
// crashes, leaks or hangs.

#include "NoStackTrace.h"
#include "Utils/ZipArchive.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
    // Deflate expands at most about 1000 to 1: a small input cannot deliver
    // much, but the walk still stops after this many bytes.
    constexpr std::int64_t c_maxBytesPerInput = std::int64_t(16) << 20;

    void Require(bool condition)
    {
        if (!condition) __builtin_trap();
    }

    // Reads the entry to its end; returns its bytes (up to the budget).
    std::vector<Platform::byte> ReadAll(Utils::ZipItemBase& item, std::int64_t& budget)
    {
        std::vector<Platform::byte> all;
        std::vector<Platform::byte> chunk;
        item.FileBeginRead();
        bool end = false;
        while (!end && budget > 0)
        {
            end = item.Read(chunk, 4096);
            all.insert(all.end(), chunk.begin(), chunk.end());
            budget -= static_cast<std::int64_t>(chunk.size()) + 1;
            Require(static_cast<std::int64_t>(all.size()) <= item.Size());
        }
        return all;
    }

    void Walk(Utils::ZipArchive& archive, std::size_t size)
    {
        std::int64_t budget = c_maxBytesPerInput;
        std::size_t entries = 0;
        bool first = true;
        while (!archive.Eof())
        {
            Utils::ZipItemBase& item = archive.Current();
            ++entries;
            Require(entries <= size / 46);
            const std::vector<Platform::byte> once = ReadAll(item, budget);
            if (first && budget > 0)
            {
                // Part of the entry, then all of it again from its start.
                std::vector<Platform::byte> head;
                item.FileBeginRead();
                item.Read(head, 7);
                const std::vector<Platform::byte> twice = ReadAll(item, budget);
                Require(budget <= 0 || once == twice);
                first = false;
            }
            archive.Next();
        }
        if (entries > 0)
        {
            const std::string name = archive.Item(0).Name();
            Require(archive.SetCurrent(name));
        }
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::SkipStackTraces();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try
    {
        Utils::ZipArchive archive(data, size);
        Walk(archive, size);
    }
    catch (const Utils::ZipArchive::ZipException&)
    {
    }
    return 0;
}
