// Fuzzes the INI reader with the bytes of a config.ini or brand.ini file, as
// they are read from disk: the Qt text stream in Windows-1251 (with its
// byte-order-mark detection), the conversion of each line back into the code
// page, and the loading into sections and items. The first byte chooses the
// settings, the rest is the file. The property is that every input either
// loads into a file that keeps the reader's rules or is refused with
// IniFileParseError, and that nothing crashes, leaks or hangs.

#include "NoStackTrace.h"
#include "Utils/IniFile.h"
#include "Utils/QtIniFile.h"
#include "Utils/StringUtils.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace
{
    // The file the reader opens, kept in memory: nothing is left on disk
    // when the fuzzer stops.
    int g_fileFd = -1;

    QString FilePath()
    {
        return QString("/proc/self/fd/%1").arg(g_fileFd);
    }

    void WriteFile(const std::uint8_t* data, std::size_t size)
    {
        if (ftruncate(g_fileFd, 0) != 0) __builtin_trap();
        if (size > 0 && pwrite(g_fileFd, data, size, 0) != static_cast<ssize_t>(size)) __builtin_trap();
    }

    // Bits 0 to 2: sections, duplicate sections and duplicate items allowed;
    // bits 3 and 4: the markers and the quote.
    Utils::IniFileConfig ConfigFrom(std::uint8_t flags)
    {
        Utils::IniFileConfig config;
        config.m_allowSections = (flags & 1) != 0;
        config.m_allowDuplicateSections = (flags & 2) != 0;
        config.m_allowDuplicateItems = (flags & 4) != 0;
        switch ((flags >> 3) & 3)
        {
        case 2:
            config.m_lineComment = "#";
            config.m_blockCommentBegin = "<<";
            config.m_blockCommentEnd = ">>";
            config.m_quoteChar = '\'';
            break;
        case 3:     // markers that overlap each other and the quote
            config.m_lineComment = "*";
            config.m_blockCommentBegin = "**";
            config.m_blockCommentEnd = "*";
            config.m_quoteChar = '*';
            break;
        default:
            break;
        }
        return config;
    }

    void Require(bool condition)
    {
        if (!condition) __builtin_trap();
    }

    // The rules a loaded file keeps, whatever its text.
    void Check(const Utils::IniFile& file, const Utils::IniFileConfig& config)
    {
        Require(file.SectionCount() >= 1);
        if (!config.m_allowSections)
        {
            Require(file.SectionCount() == 1 && file.Section(0).Name() == "default");
        }
        std::set<std::string> sectionNames;
        for (std::size_t s = 0; s < file.SectionCount(); ++s)
        {
            const Utils::IniFileSection& section = file.Section(s);
            Require(Utils::IniFileUtils::IdentificatorOK(section.Name()));
            Require(sectionNames.insert(section.Name()).second || config.m_allowDuplicateSections);
            int previousLine = -1;
            for (std::size_t i = 0; i < section.ItemCount(); ++i)
            {
                const Utils::IniFileItem& item = section.Item(i);
                Require(item.m_line > previousLine);
                previousLine = item.m_line;
                Require(item.m_name.find('=') == std::string::npos);
                Require(item.m_name == Utils::TrimBlanks(item.m_name));
                Require(item.m_name.find('\0') == std::string::npos);
                Require(item.m_value.find('\0') == std::string::npos);
                Require(config.m_allowDuplicateItems || section.FindItem(item.m_name) == &item);
                bool failed = false;
                item.AsBool(&failed);
            }
        }
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::SkipStackTraces();
    g_fileFd = memfd_create("config.ini", 0);
    Require(g_fileFd >= 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const Utils::IniFileConfig config = ConfigFrom(data[0]);
    WriteFile(data + 1, size - 1);

    Utils::QtIniFile file;
    try
    {
        file.LoadFile(FilePath(), "Windows-1251", config);
    }
    catch (const Utils::IniFileParseError&)
    {
        return 0;
    }
    Check(file, config);
    return 0;
}
