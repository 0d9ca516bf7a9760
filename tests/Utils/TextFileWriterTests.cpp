// Utils::TextFileWriter: the bytes it writes (byte order mark only in a file
// it creates, the time prefix, line ends), its errors (a folder that does
// not exist, a bad codec that must leave an existing file alone) and a write
// that fails at the flush on a full device.

#include "Support/HookSink.h"
#include "TempFolder.h"
#include "Utils/TextFileWriter.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <memory>
#include <string>

namespace
{
    const std::string c_bom = "\xEF\xBB\xBF";

    QString ToQPath(const boost::filesystem::path& path)
    {
        return QString::fromStdString(path.string());
    }

    // Writes the lines with a writer on the file and returns the file's bytes.
    std::string WriteLines(const boost::filesystem::path& path, bool append, const std::vector<QString>& lines)
    {
        {
            Utils::TextFileWriter writer(ToQPath(path), append, true, false, "UTF-8");
            for (const QString& line : lines)
            {
                EXPECT_TRUE(writer.Write(line, true));
            }
        }
        return TestUtils::TempFolder::Read(path);
    }

    TEST(TextFileWriter, ByteOrderMarkOnlyInANewFile)
    {
        TestUtils::TempFolder dir;
        const boost::filesystem::path path = dir / "log.txt";

        EXPECT_EQ(WriteLines(path, false, {"one", QString::fromUtf8("\xD0\x96")}), c_bom + "one\n\xD0\x96\n");
        EXPECT_EQ(WriteLines(path, true, {"two"}), c_bom + "one\n\xD0\x96\ntwo\n");
        // Truncating an existing file gives no mark either.
        EXPECT_EQ(WriteLines(path, false, {"three"}), "three\n");

        // Append on a file that did not exist creates it with a mark.
        EXPECT_EQ(WriteLines(dir / "new.txt", true, {"x"}), c_bom + "x\n");
    }

    TEST(TextFileWriter, TextsWithAndWithoutLineEnds)
    {
        TestUtils::TempFolder dir;
        const boost::filesystem::path path = dir.MakeFile("plain.txt", "");
        {
            Utils::TextFileWriter writer(ToQPath(path), true, false, false, "");
            EXPECT_TRUE(writer.Write("a", false));
            EXPECT_TRUE(writer.Write("b", true));
            EXPECT_TRUE(writer.Write("", true));
        }
        EXPECT_EQ(TestUtils::TempFolder::Read(path), "ab\n\n");
    }

    TEST(TextFileWriter, TimePrefixIsDayMonthAndTime)
    {
        EXPECT_EQ(Utils::TextFileWriter::TimePrefix(QDateTime(QDate(2026, 3, 5), QTime(9, 7, 2))), "5.03 09:07:02: ");
        EXPECT_EQ(Utils::TextFileWriter::TimePrefix(QDateTime(QDate(2026, 12, 25), QTime(23, 59, 59))),
                  "25.12 23:59:59: ");

        // A writer with time stamps puts the current local time in front.
        TestUtils::TempFolder dir;
        const boost::filesystem::path path = dir.MakeFile("stamped.txt", "");
        const QDateTime before = QDateTime::currentDateTime();
        {
            Utils::TextFileWriter writer(ToQPath(path), false, true, true, "UTF-8");
            EXPECT_TRUE(writer.Write("hello", true));
        }
        const QDateTime after = QDateTime::currentDateTime();
        const std::string written = TestUtils::TempFolder::Read(path);
        const std::string fromBefore = Utils::TextFileWriter::TimePrefix(before).toStdString() + "hello\n";
        const std::string fromAfter = Utils::TextFileWriter::TimePrefix(after).toStdString() + "hello\n";
        EXPECT_TRUE(written == fromBefore || written == fromAfter) << written;
    }

    TEST(TextFileWriter, FullDiskIsAFailedWrite)
    {
        Utils::TextFileWriter writer("/dev/full", false, true, false, "UTF-8");
        EXPECT_FALSE(writer.Write("lost", true));
    }

    TEST(TextFileWriter, OpenAndCodecErrors)
    {
        TestUtils::TempFolder dir;
        const boost::filesystem::path existing = dir.MakeFile("keep.txt", "old content");
        const boost::filesystem::path underFile = existing / "x.txt";
        struct Case
        {
            const char* name;
            QString path;
            std::string codec;
            std::wstring message;
        };
        const std::vector<Case> cases = {
            {"missing folder", ToQPath(dir / "no" / "x.txt"), "UTF-8",
             L"Can't open file " + (dir / "no" / "x.txt").wstring()},
            {"path under a regular file", ToQPath(underFile), "UTF-8", L"Can't open file " + underFile.wstring()},
            {"a folder", ToQPath(dir.Dir()), "", L"Can't open file " + dir.Dir().wstring()},
            {"bad codec on an existing file", ToQPath(existing), "no-such-codec", L"Bad codec no-such-codec"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            TestSupport::HookSink hooks;
            try
            {
                Utils::TextFileWriter writer(c.path, false, true, false, c.codec);
                ADD_FAILURE() << "no exception";
            }
            catch (const Utils::TextFileWriter::Error& e)
            {
                EXPECT_EQ(e.Msg(), c.message);
            }
            EXPECT_EQ(hooks.Records().size(), 1u);
        }
        // The bad codec name was refused before the file was truncated.
        EXPECT_EQ(TestUtils::TempFolder::Read(existing), "old content");
    }
}
