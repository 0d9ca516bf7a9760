// Utils::QtIniFile: INI files read from disk in the code page Windows-1251:
// bytes come back as they are in the file, whatever the line ends, a
// byte-order mark or a zero byte; a Qt resource reads like a file; file
// errors name the path; parse errors count lines from 0; an unknown or
// missing code page is fatal.

#include "Support/DeathTest.h"
#include "TempFolder.h"
#include "ThrownMessage.h"
#include "Utils/IStoragable.h"
#include "Utils/QtIniFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace
{
    const char* const c_codec = "Windows-1251";

    QString QPath(const boost::filesystem::path& path)
    {
        return QString::fromStdString(path.string());
    }

    // name=value pairs of the one section "default", in file order.
    std::vector<std::pair<std::string, std::string>> DefaultItems(const Utils::QtIniFile& file)
    {
        EXPECT_EQ(file.SectionCount(), 1u);
        const Utils::IniFileSection& section = file.Section(0);
        EXPECT_EQ(section.Name(), "default");
        std::vector<std::pair<std::string, std::string>> items;
        for (std::size_t i = 0; i < section.ItemCount(); ++i)
        {
            items.emplace_back(section.Item(i).m_name, section.Item(i).m_value);
        }
        return items;
    }

    using Items = std::vector<std::pair<std::string, std::string>>;

    TEST(QtIniFile, FileContents)
    {
        // Every byte from 0x80 up.
        std::string upper;
        for (int b = 0x80; b <= 0xFF; ++b)
        {
            upper += char(b);
        }

        struct Case
        {
            const char* name;
            std::string bytes;
            Items items;
        };
        const std::vector<Case> cases = {
            {"empty file", "", {}},
            {"comments and blank lines only", "// settings\n\n/* none\n   yet */\n", {}},
            {"Windows-1251 bytes", "\xCA\xEB\xFE\xF7 = \xC7\xED\xE0\xF7\xE5\xED\xE8\xE5\nAll = " + upper + "\n",
             {{"\xCA\xEB\xFE\xF7", "\xC7\xED\xE0\xF7\xE5\xED\xE8\xE5"}, {"All", upper}}},
            {"CRLF line ends", "a = 1\r\nb = \"two \"\r\n\r\nc\r\n", {{"a", "1"}, {"b", "two "}, {"c", ""}}},
            {"no line end at the end", "a = 1\nb = 2", {{"a", "1"}, {"b", "2"}}},
            // The mark switches the decoding to UTF-8; values come back in
            // the file's code page all the same.
            {"UTF-8 byte-order mark", "\xEF\xBB\xBFKey = \xD0\x97\xD0\xBD\xD0\xB0\xD1\x87\n",
             {{"Key", "\xC7\xED\xE0\xF7"}}},
            {"zero byte cuts its line", std::string("a = x\0y\nb = 2\n", 14), {{"a", "x"}, {"b", "2"}}},
            {"line of 256 KiB", "a = 1\nlong = " + std::string(256 << 10, '\xE9') + " // note\nb = 2\n",
             {{"a", "1"}, {"long", std::string(256 << 10, '\xE9')}, {"b", "2"}}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            TestUtils::TempFolder dir;
            Utils::QtIniFile file;
            file.LoadFile(QPath(dir.MakeFile("config.ini", c.bytes)), c_codec, Utils::IniFileConfig());
            EXPECT_EQ(DefaultItems(file), c.items);
        }
    }

    TEST(QtIniFile, ParseErrorsCountLinesFromZero)
    {
        TestUtils::TempFolder dir;
        const QString path = QPath(dir.MakeFile("config.ini", "// options\r\nLogToFile = 1\r\n[Common]\r\n"));
        Utils::QtIniFile file;
        EXPECT_EQ(TestUtils::ThrownMessage<Utils::IniFileParseError>(
                      [&] { file.LoadFile(path, c_codec, Utils::IniFileConfig()); }),
                  L"Sections not allowed at 2; data: [Common]");
        EXPECT_EQ(DefaultItems(file), (Items{{"LogToFile", "1"}}));
    }

    TEST(QtIniFile, FileErrorsNameThePath)
    {
        TestUtils::TempFolder dir;
        const std::string folder = dir.MakeFolder("config.ini").string();
        const std::string missing = (dir / "missing.ini").string();
        const std::vector<std::pair<std::string, std::string>> cases = {
            {folder, folder + " - isn`t a file"},
            {missing, missing + " - isn`t a file"},
            // A Qt resource is opened without the regular-file test.
            {":/missing.ini", ":/missing.ini - can`t open"},
        };
        for (const auto& [path, message] : cases)
        {
            Utils::QtIniFile file;
            EXPECT_EQ(TestUtils::ThrownMessage<Utils::IStoragable::IoError>(
                          [&] { file.LoadFile(QString::fromStdString(path), c_codec, Utils::IniFileConfig()); }),
                      ESS::ToWide(message));
            EXPECT_EQ(file.SectionCount(), 0u);
        }
    }

    TEST(QtIniFile, QtResource)
    {
        Utils::QtIniFile file;
        file.LoadFile(":/IniFile/config.ini", c_codec, Utils::IniFileConfig());
        EXPECT_EQ(DefaultItems(file), (Items{{"Brand", "\xCA\xEB\xFE\xF7"}}));
    }

    TEST(QtIniFile, UnknownCodecIsFatal)
    {
        const auto fatal = [](const char* text) { return TestSupport::ContainsInOrder({text}); };
        TestSupport::ExpectDeaths({
            {"null codec name", [] { Utils::QtIniFile::ConvertFunctor convert(nullptr); }, SIGTERM,
             fatal("pEncoding != 0")},
            {"codec name Qt does not know", [] { Utils::QtIniFile::ConvertFunctor convert("No-Such-Codec"); }, SIGTERM,
             fatal("m_pCodec != 0")},
        });
    }
}
