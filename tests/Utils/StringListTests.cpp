// Utils::StringList and Utils::IStoragable: lines from raw bytes, saving and
// loading files in a codec, the file errors with their texts, and a save that
// cannot be written completely.

#include "ESS/ErrorsSubsystem.h"
#include "Support/HookSink.h"
#include "TempFolder.h"
#include "Utils/StringList.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
    // Turns raw bytes and files into line lists and back through Utils::StringList, and pins the
    // texts of the errors raised when a file cannot be used. The two helpers convert paths and
    // bytes, so the tests can compare plain Qt values. Round trips run in temporary folders, and
    // failures are driven from a table in which each row must raise one IoError. The incomplete
    // save lowers a limit of the whole process, so it runs in a child process and reports back
    // through its exit code.
    QString QPath(const boost::filesystem::path& path)
    {
        return QString::fromStdString(path.string());
    }

    // Slices the StringList down to its QStringList base, so the result compares directly with a
    // braced list. The length is passed explicitly, so it does not depend on a terminating NUL.
    QStringList Lines(const std::string& bytes, const char* codec = "UTF-8")
    {
        return Utils::StringList(bytes.data(), int(bytes.size()), codec);
    }

    TEST(StringList, LinesFromRawBytes)
    {
        struct Case
        {
            std::string bytes;
            QStringList lines;
        };
        // Both "\n" and "\r\n" end a line, while a "\r" without a following "\n" stays in the
        // text. What follows the last line end counts as a line even when empty, so "a\n" gives
        // two items, but empty input gives none.
        const std::vector<Case> cases = {
            {"a\r\nb\nc", {"a", "b", "c"}},
            {"a\rb", {"a\rb"}},
            {"a\r", {"a\r"}},
            {"a\n", {"a", ""}},
            {"\n", {"", ""}},
            {"\r\n\r\n", {"", "", ""}},
            {"", {}},
            {"\n\nx", {"", "", "x"}},
            // Multi-byte characters split where their decoded text does.
            {"\xD0\x96\n\xE4\xB8\xAD\r\n\xF0\x9F\x98\x80", {QString::fromUtf8("\xD0\x96"), QString::fromUtf8("\xE4\xB8\xAD"),
                                                           QString::fromUtf8("\xF0\x9F\x98\x80")}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.bytes);
            EXPECT_EQ(Lines(c.bytes), c.lines);
        }
        EXPECT_EQ(Lines("\xC6\xE0\n", "Windows-1251"), (QStringList{QString::fromUtf8("\xD0\x96\xD0\xB0"), ""}));
    }

    TEST(StringList, SavesAndLoadsTheSameStrings)
    {
        TestUtils::TempFolder dir;
        const boost::filesystem::path path = dir / "list.txt";
        Utils::StringList saved;
        // Five items, two of them empty and one with outer spaces, must survive the round trip.
        // Each item is written with its own "\n", so the last empty item shows up as a second
        // newline at the end. Loading returns five items, not the six that the raw-bytes
        // constructor's rule for a trailing newline would give.
        saved << "first" << "" << QString::fromUtf8("\xD0\x96\xD0\xB8\xD0\xB2") << "  spaced  " << "";
        saved.SaveToFile(QPath(path), "Windows-1251");
        EXPECT_EQ(TestUtils::TempFolder::Read(path), "first\n\n\xC6\xE8\xE2\n  spaced  \n\n");

        Utils::StringList loaded;
        // This item must be gone after the load, which replaces the content instead of appending
        // to it.
        loaded << "stale";
        loaded.LoadFromFile(QPath(path), "Windows-1251");
        EXPECT_EQ(static_cast<const QStringList&>(loaded), static_cast<const QStringList&>(saved));

        // Saving again replaces the whole content.
        Utils::StringList shorter;
        shorter << "x";
        shorter.SaveToFile(QPath(path), "UTF-8");
        EXPECT_EQ(TestUtils::TempFolder::Read(path), "x\n");
    }

    TEST(StringList, FileErrorsNameTheFile)
    {
        EXPECT_EQ(Utils::IStoragable::FileErrMsg("/tmp/x", "can`t open"), "/tmp/x - can`t open");
        // A path that looks like a placeholder must stay literal. Chained QString::arg calls on
        // "%1 - %2" would put "%2" in first and then replace it too, giving "why - why".
        EXPECT_EQ(Utils::IStoragable::FileErrMsg("%2", "why"), "%2 - why");

        TestUtils::TempFolder dir;
        const boost::filesystem::path file = dir.MakeFile("file.txt");
        // A path below a regular file can never be opened, because one of its parents is not a
        // folder.
        const std::string under = (file / "x").string();
        const std::string missing = (dir / "missing.txt").string();
        const std::string folder = dir.Dir().string();
        struct Case
        {
            const char* name;
            bool save;
            std::string path;
            std::string message;
        };
        const std::vector<Case> cases = {
            {"save under a regular file", true, under, under + " - can`t open"},
            {"save to a folder", true, folder, folder + " - can`t open"},
            {"save to a device that cannot be truncated", true, "/dev/null", "/dev/null - can`t resize"},
            {"load a missing file", false, missing, missing + " - isn`t a file"},
            {"load a folder", false, folder, folder + " - isn`t a file"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            // Created anew for each row, so the single record expected below belongs to this row's
            // error alone.
            TestSupport::HookSink hooks;
            Utils::StringList list;
            // Gives the list a content to lose: a failed load must leave this item in place, and a
            // save must not alter it.
            list << "line";
            try
            {
                if (c.save) list.SaveToFile(QString::fromStdString(c.path), "UTF-8");
                else list.LoadFromFile(QString::fromStdString(c.path), "UTF-8");
                ADD_FAILURE() << "no exception";
            }
            catch (const Utils::IStoragable::IoError& e)
            {
                // Widening char by char is right only for ASCII, which the messages and the
                // temporary paths are expected to be.
                EXPECT_EQ(e.Msg(), std::wstring(c.message.begin(), c.message.end()));
            }
            EXPECT_EQ(hooks.Records().size(), 1u);
            EXPECT_EQ(list, QStringList{"line"});
        }
    }

    // Runs in a child process whose files may not grow beyond a few bytes, the
    // way a full disk refuses them: the save must raise, not report success.
    // The limit holds for the captured error stream too, so the outcome is
    // the exit code: 0 for the expected error.
    void SaveBeyondFileSizeLimit(const std::string& path)
    {
        // The default action of SIGXFSZ ends the process. With the signal ignored, a write past
        // the limit fails with an error instead, which the save can then report.
        std::signal(SIGXFSZ, SIG_IGN);
        // The first line alone takes 37 bytes with its newline, so 16 bytes are too few even for
        // that.
        const rlimit limit = {16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);

        Utils::StringList list;
        for (int i = 0; i < 100; ++i)
        {
            list << QString("line %1 of a report that does not fit").arg(i);
        }
        try
        {
            list.SaveToFile(QString::fromStdString(path), "UTF-8");
        }
        catch (const Utils::IStoragable::IoError& e)
        {
            // _Exit ends the child at once, without running destructors or exit handlers. Code 2
            // means an IoError with another text, and code 1 below means that the save returned
            // normally.
            std::_Exit(e.Msg() == ESS::ToWide(path + " - can`t write") ? 0 : 2);
        }
        std::_Exit(1);
    }

    TEST(StringList, SaveThatCannotBeWrittenRaises)
    {
        TestUtils::TempFolder dir;
        const std::string path = (dir / "report.txt").string();
        // The child process keeps the lowered limit and the ignored signal away from the tests
        // that run later.
        EXPECT_EXIT(SaveBeyondFileSizeLimit(path), testing::ExitedWithCode(0), "");
    }
}
