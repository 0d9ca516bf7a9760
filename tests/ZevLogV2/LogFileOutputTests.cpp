// The plain and encrypted log file devices: the names they choose, the
// bytes they write, the encrypted file read back through the reader across
// a change of file, and their failures: no name, a full device, and a file
// that reaches the process's file-size limit (which would otherwise end the
// process with SIGXFSZ).

#include "ZevLogV2/Output/LogDecrypt.h"
#include "ZevLogV2/Output/LogFileOutput.h"

#include "Support/HookSink.h"
#include "Support/OwnProcess.h"
#include "Utils/ExeName.h"
#include "Utils/PlantedNames.h"
#include "Utils/StringUtils.h"
#include "Utils/TempFolder.h"
#include "Utils/TextFileWriter.h"
#include "ZevLogV2/LogCapture.h"

#include <QDateTime>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
    namespace fs = boost::filesystem;
    using ZevLogV2::LogFileOutputBase;
    using ZevLogV2::LogFileOutputRes;

    // The plain file starts with this mark, and so does the text that the reader makes from an
    // encrypted file.
    const std::string c_bom = "\xEF\xBB\xBF";
    // The encrypted file starts with these 8 unscrambled bytes in place of the mark. The
    // size-limit test subtracts them from the room left for records.
    const std::string c_header("LOGZ\x20\x10\xAB\x01", 8);

    using Factory = LogFileOutputRes (*)(const std::wstring&);

    std::wstring Wide(const fs::path& path)
    {
        return Utils::Utf8ToWstring(path.string());
    }

    // Asked for on each call and not kept in a constant, because code inside RunInOwnProcess has
    // another process id than the test around it, and file names carry the id of the process that
    // makes the device.
    std::string Pid()
    {
        return std::to_string(::getpid());
    }

    // Records the failure notices while it lives (one test thread).
    class NoticeRecorder
    {
    public:
        // SetFailureNotice hands back the notice that was set before, which the destructor puts
        // back. Clearing the list lets each recorder count from zero, so tests can make a new one
        // for each case.
        NoticeRecorder() : m_previous(LogFileOutputBase::SetFailureNotice(&Record)) { Notices().clear(); }
        ~NoticeRecorder() { LogFileOutputBase::SetFailureNotice(m_previous); }

        // Record is a static function and has no object to reach, so the list is static as well
        // and shared by all recorders. Two recorders alive at once would therefore mix their
        // notices.
        static std::vector<std::pair<std::string, std::string>>& Notices()
        {
            static std::vector<std::pair<std::string, std::string>> notices;
            return notices;
        }

    private:
        static void Record(const std::string& title, const std::string& text) { Notices().emplace_back(title, text); }

        LogFileOutputBase::FailureNotice m_previous;
    };

    // The title and text that the tests expect from a device that cannot open or write its file.
    const std::pair<std::string, std::string> c_cannotWrite{"Logging will be stopped.", "Cannot write to log."};

    // The decrypted text of an encrypted log file, without its byte order mark.
    std::string Decrypted(const fs::path& file)
    {
        // The copy lies beside the log and is removed once read, so the folder is left with the
        // files it had.
        const fs::path out = file.parent_path() / "decrypted.txt";
        EXPECT_EQ(ZevLogV2::DecryptLogFile(file, out), "");
        const std::string text = TestUtils::TempFolder::Read(out);
        fs::remove(out);
        // An EXPECT is used because gtest's ASSERT macros return without a value and so do not
        // compile in a function that returns a string.
        EXPECT_EQ(text.substr(0, 3), c_bom);
        return text.substr(3);
    }

    TEST(LogFileOutput, NamesInAFolder)
    {
        TestUtils::TempFolder dir;
        // Plain and encrypted files follow the same naming rules, so both factories run through
        // the same checks.
        for (const Factory factory : {&ZevLogV2::CreateLogFileOutput, &ZevLogV2::CreateLogEncFileOutput})
        {
            const fs::path folder = dir / "logs" / "new";
            // The plain and the first numbered name are taken for the seconds
            // around now. The clock of a virtual machine may be stepped back
            // or jump ahead, so the check below holds for any second: the
            // device takes the first free number of its stem.
            for (int s = -5; s <= 5; ++s)
            {
                // A stem is the local date and time plus the process id: 5 January 2024, 09:30:00
                // in process 4711 gives log_240105_093000_pid4711. Eleven seconds with two files
                // each put 22 names in the way.
                const QString time = QDateTime::currentDateTime().addSecs(s).toString("log_yyMMdd_hhmmss");
                const std::string stem = time.toStdString() + "_pid" + Pid();
                dir.MakeFile("logs/new/" + stem + ".log", "");
                dir.MakeFile("logs/new/" + stem + "(1).log", "");
            }

            const LogFileOutputRes res = factory(Wide(folder));
            const std::string name = fs::path(res.m_fileName).filename().string();
            std::smatch parts;
            // The first group is the stem, the second the number in brackets. ASSERT is needed
            // because the lines below read both groups.
            ASSERT_TRUE(std::regex_match(name, parts, std::regex("(log_\\d{6}_\\d{6}_pid" + Pid() + ")(?:\\((\\d+)\\))?\\.log")))
                << name;
            const std::string stem = parts[1];
            // A name without brackets counts as number 0.
            const int number = parts[2].matched ? std::stoi(parts[2]) : 0;
            // This runs after the device has made its file. If the device found its second free,
            // it took stem.log itself, but stem(1).log is missing, so taken is false and 0 is
            // expected. If the second was among the prepared ones, both exist and the device must
            // have gone on to (2).
            const bool taken = fs::exists(folder / (stem + ".log")) && fs::exists(folder / (stem + "(1).log"));
            EXPECT_EQ(number, taken ? 2 : 0) << name;

            EXPECT_EQ(fs::path(res.m_fileName).parent_path(), folder);
            EXPECT_EQ(res.m_device->Info(), Wide(res.m_fileName));
            // Without this the second factory would find the names of the first, (2) included, and
            // could end up at (3).
            fs::remove_all(folder);
        }
    }

    TEST(LogFileOutput, PathsThatNameAFileOrAFolder)
    {
        TestUtils::TempFolder dir;
        struct Case
        {
            const char* name;
            std::string path;
            // The expected file name; empty for a generated one in the folder.
            std::string fileName;
            std::string folder;
        };
        // A last part with a dot names a file, and the process id goes behind the whole name:
        // app.log becomes app.log_pid4711. A leading dot is enough, so .hidden is a file too. A
        // last part without a dot, or a slash at the end, names a folder, and the device makes up
        // a name inside it. Folders that do not exist yet are created.
        const std::vector<Case> cases = {
            {"file with extension", (dir / "app.log").string(), "app.log_pid" + Pid(), dir.Dir().string()},
            {"dot file", (dir / "sub" / ".hidden").string(), ".hidden_pid" + Pid(), (dir / "sub").string()},
            {"folder with a dot and trailing slash", (dir / "a.d").string() + "/", "", (dir / "a.d").string()},
            {"folder", (dir / "plain").string(), "", (dir / "plain").string()},
            {"non-ASCII names", (dir / "\xD0\xB6\xD1\x83\xD1\x80" / "\xD0\xBB\xD0\xBE\xD0\xB3.log").string(),
             "\xD0\xBB\xD0\xBE\xD0\xB3.log_pid" + Pid(), (dir / "\xD0\xB6\xD1\x83\xD1\x80").string()},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            const LogFileOutputRes res = ZevLogV2::CreateLogFileOutput(Utils::Utf8ToWstring(c.path));
            const fs::path file(res.m_fileName);
            EXPECT_EQ(file.parent_path().string(), c.folder);
            if (!c.fileName.empty())
            {
                EXPECT_EQ(file.filename().string(), c.fileName);
            }
            else
            {
                // The generated name holds the current time, so just its fixed start and its
                // extension are compared.
                EXPECT_EQ(file.filename().string().rfind("log_", 0), 0u) << file;
                EXPECT_EQ(file.extension().string(), ".log");
            }
            // The file is there as soon as the factory returns, before the first Write.
            EXPECT_TRUE(fs::is_regular_file(file));
        }
    }

    TEST(LogFileOutput, RelativeFolderLiesBelowTheExecutable)
    {
        TestUtils::TempFolder dir;
        const fs::path exe = dir.MakeFile("bin/program", "");
        // ExeName is one instance for the whole process, so it is set up in a process of its own
        // where it cannot affect other tests.
        TestSupport::RunInOwnProcess([&](TestSupport::ChildChecks& checks) {
            // If the test program has already set up its name, that one stays and its real folder
            // is used. Otherwise the file bin/program in the temporary folder becomes the
            // executable. The check reads the folder back from ExeName, so it holds either way.
            if (!Utils::ExeName::IsInitialized())
            {
                // Init takes argv as main does, so the name must sit in a writable buffer and the
                // array must end with a null pointer.
                std::string arg0 = exe.string();
                char* argv[] = {arg0.data(), nullptr};
                Utils::ExeName::Init(1, argv, "{", "}");
            }
            const fs::path exeFolder = Utils::ExeName::Instance().ExePath().parent_path();
            // The folder may lie beside the real test program, outside the temporary folder. The
            // process id keeps parallel runs apart, and remove_all below clears it away by hand.
            const std::string relative = "zev-test-logs-" + Pid();
            const LogFileOutputRes res = ZevLogV2::CreateLogFileOutput(Utils::Utf8ToWstring(relative + "/x.log"));
            checks.ExpectEq(fs::path(res.m_fileName), exeFolder / relative / ("x.log_pid" + Pid()), "file");
            fs::remove_all(exeFolder / relative);
            checks.Finish();
        });
    }

    TEST(LogFileOutput, PlainFileIsUtf8Lines)
    {
        TestUtils::TempFolder dir;
        const fs::path path = dir / "plain.log";
        const fs::path file = dir / ("plain.log_pid" + Pid());
        {
            const LogFileOutputRes res = ZevLogV2::CreateLogFileOutput(Wide(path));
            EXPECT_EQ(TestUtils::TempFolder::Read(file), c_bom) << "the mark is written when the file opens";
            res.m_device->Write(L"time|thread|path|tag|data");
            // An empty record still gives a line of its own: it is the second of the two line
            // feeds in the expected text.
            res.m_device->Write(L"");
            // The two characters take two and four bytes in UTF-8. The space between them also
            // ends the first hex escape, which would otherwise go on reading hex digits.
            res.m_device->Write(L"\x0416 \x1F600");
            // Written and flushed before Write returns.
            EXPECT_EQ(TestUtils::TempFolder::Read(file),
                      c_bom + "time|thread|path|tag|data\n\n\xD0\x96 \xF0\x9F\x98\x80\n");
        }
        // An existing file is left as it is: the next name is a new file.
        {
            // The first device is gone by now, so it is the file's existence that makes the name
            // taken, not its being open. The number goes at the very end, behind the process id.
            const LogFileOutputRes res = ZevLogV2::CreateLogFileOutput(Wide(path));
            EXPECT_EQ(fs::path(res.m_fileName), dir / ("plain.log_pid" + Pid() + "(1)"));
            res.m_device->Write(L"again");
        }
        EXPECT_EQ(TestUtils::TempFolder::Read(file),
                  c_bom + "time|thread|path|tag|data\n\n\xD0\x96 \xF0\x9F\x98\x80\n");
        EXPECT_EQ(TestUtils::TempFolder::Read(dir / ("plain.log_pid" + Pid() + "(1)")), c_bom + "again\n");
    }

    // In a folder that others can write (the temporary folder, a shared log
    // folder) a link (or anything else) planted under the name the device
    // would take must not carry the records elsewhere: the device takes the
    // next name, for a given name and a made one, whichever device it is.
    TEST(LogFileOutput, WhatIsPlantedUnderItsNameIsNeverOpened)
    {
        TestUtils::TempFolder dir;
        // The text is compared after the devices have written, so a single record that reached
        // this file would show.
        const fs::path victim = dir.MakeFile("victim.txt", "precious");
        for (const Factory factory : {&ZevLogV2::CreateLogFileOutput, &ZevLogV2::CreateLogEncFileOutput})
        {
            // The second path names a file that does not exist. A device that opened a link to it
            // for writing would create it, which the check for nowhere.txt below would notice.
            for (const TestUtils::Planting& c : TestUtils::Plantings(victim, dir / "nowhere.txt"))
            {
                SCOPED_TRACE(c.name);
                const fs::path folder = dir / "shared";
                fs::create_directories(folder);
                // A given name, and the made names of the seconds around now
                // (the clock may step while the device is made).
                c.plant(folder / ("app.log_pid" + Pid()));
                // The made name depends on the second in which the device is created, so the names
                // of eleven seconds are planted.
                for (int s = -5; s <= 5; ++s)
                {
                    const QString time = QDateTime::currentDateTime().addSecs(s).toString("log_yyMMdd_hhmmss");
                    c.plant(folder / (time.toStdString() + "_pid" + Pid() + ".log"));
                }
                // The first path gives the name built from app.log, the second a made one, so both
                // ways of choosing a name meet a planting.
                for (const fs::path& path : {folder / "app.log", folder})
                {
                    const LogFileOutputRes res = factory(Wide(path));
                    res.m_device->Write(L"record");
                    const fs::path file(res.m_fileName);
                    // symlink_status looks at the entry itself. A plain status would follow a link
                    // and report the regular file behind it.
                    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << file;
                    // Only the unnumbered names were planted, so the next free name is the one
                    // with (1).
                    EXPECT_NE(file.filename().string().find("(1)"), std::string::npos) << file;
                }
                EXPECT_EQ(TestUtils::TempFolder::Read(victim), "precious");
                EXPECT_FALSE(fs::exists(dir / "nowhere.txt"));
                // Each planting starts in an empty folder. remove_all deletes a link itself and
                // not what it points to, so the victim stays for the next round.
                fs::remove_all(folder);
            }
        }
    }

    TEST(LogFileOutput, NamePatternTakesOnlyTheDevicesOwnNames)
    {
        struct Case
        {
            std::string path;
            std::string name;
            bool own;
        };
        // The path decides which names count. A folder takes the made names, with or without a
        // number in brackets; a file name takes itself plus the process id. Case matters, the date
        // needs its six digits, and the dot of app.log stands for a dot alone, which is why
        // appxlog_pid4711 is refused.
        const std::vector<Case> cases = {
            {"/var/log/logs", "log_240105_093000_pid4711.log", true},
            {"/var/log/logs", "log_240105_093000_pid4711(12).log", true},
            {"/var/log/logs/", "log_240105_093000_pid4711.log", true},
            {"/var/log/logs", "LOG_240105_093000_pid4711.log", false},
            {"/var/log/logs", "log_240105_093000_pid4711.log.1", false},
            {"/var/log/logs", "other.log", false},
            {"/var/log/logs", "xlog_240105_093000_pid4711.log", false},
            {"/var/log/logs", "log_2401_093000_pid4711.log", false},
            {"/var/log/app.log", "app.log_pid4711", true},
            {"/var/log/app.log", "app.log_pid4711(3)", true},
            {"/var/log/app.log", "app.log", false},
            {"/var/log/app.log", "app.log_pid4711.gz", false},
            {"/var/log/app.log", "appxlog_pid4711", false},
            {"/var/log/app.log", "log_240105_093000_pid4711.log", false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.path + " " + c.name);
            const QRegExp rx = LogFileOutputBase::NamePattern(Utils::Utf8ToWstring(c.path));
            // indexIn searches anywhere in the name, so the pattern has to tie itself to both
            // ends. The cases with a letter in front, and with .1 or .gz behind, would match
            // otherwise.
            EXPECT_EQ(rx.indexIn(QString::fromStdString(c.name)) >= 0, c.own);
        }
    }

    // The temporary folder is a folder whatever its name: one with a dot in
    // it must not be taken for a file name.
    TEST(LogFileOutput, TemporaryFolderWithADotTakesTheFile)
    {
        TestUtils::TempFolder dir;
        // Given as an ordinary path, this name would be read as a file because of its dot, and the
        // log would become user.1000_pid4711 in the folder above.
        const fs::path temp = dir / "user.1000";
        fs::create_directories(temp);
        TestSupport::RunInOwnProcess([&](TestSupport::ChildChecks& checks) {
            // TMPDIR belongs to the whole process, so it is changed in a process of its own, and
            // before the device looks for the temporary folder.
            setenv("TMPDIR", temp.string().c_str(), 1);
            const LogFileOutputRes res = ZevLogV2::CreateTmpLogFileOutput();
            checks.ExpectEq(fs::path(res.m_fileName).parent_path(), temp, "folder");
            checks.Finish();
        });
        // Looks in the parent folder for a file made by taking the folder for a file name. The
        // search leaves out the process id, since the log was made by the other process.
        for (fs::directory_iterator it(dir.Dir()); it != fs::directory_iterator(); ++it)
        {
            EXPECT_EQ(it->path().filename().string().find("user.1000_pid"), std::string::npos) << it->path();
        }
    }

    // The devices encode without a text codec; their bytes stay those of
    // Qt's text stream with the UTF-8 codec, also for what is no character.
    TEST(LogFileOutput, BytesAreThoseOfTheQtTextStream)
    {
        // The third text holds the first and last code points of each UTF-8 length: 7F is the last
        // with one byte, 80 and 7FF take two, 800 and FFFF three, 10000 and 10FFFF four. The last
        // ones are no characters: single halves of a surrogate pair, a pair kept in two wide
        // characters, and values above 10FFFF or below zero. The zero character is built by count,
        // because a literal would end there.
        const std::vector<std::wstring> texts{
            L"", L"ascii|line", L"\x7F\x80\x7FF\x800\xFFFF\x10000\x10FFFF", L"\x0416\x1F600 mixed",
            std::wstring(1, L'\0') + L"nul", L"\xFEFF" L"leading mark", L"inner \xFEFF mark",
            std::wstring{L'a', wchar_t(0xD800), L'b'}, std::wstring{wchar_t(0xDC00)}, std::wstring{wchar_t(0xDBFF)},
            std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, std::wstring{wchar_t(0x110000), L'x'},
            std::wstring{wchar_t(0x7FFFFFFF)}, std::wstring{wchar_t(-1)}};

        TestUtils::TempFolder dir;
        const fs::path viaQt = dir / "qt.txt";
        {
            // The block around the writer closes it before its file is read, so the expected bytes
            // are complete. The devices below need no such block, since Write has flushed when it
            // returns.
            Utils::TextFileWriter writer(QString::fromStdString(viaQt.string()), false, true, false, "UTF-8");
            for (const std::wstring& text : texts) ASSERT_TRUE(writer.Write(QString::fromStdWString(text), true));
        }
        const LogFileOutputRes plain = ZevLogV2::CreateLogFileOutput(Wide(dir.Dir()));
        // Both devices get the same folder and usually the same second. The second one then finds
        // the name taken and gets a number, so the files stay apart.
        const LogFileOutputRes enc = ZevLogV2::CreateLogEncFileOutput(Wide(dir.Dir()));
        for (const std::wstring& text : texts)
        {
            plain.m_device->Write(text);
            enc.m_device->Write(text);
        }

        // None of the texts holds a line feed, so each one in these bytes is a line end. That is
        // what allows the comparison below to turn them all into CR LF.
        const std::string expected = TestUtils::TempFolder::Read(viaQt);
        EXPECT_EQ(TestUtils::TempFolder::Read(plain.m_fileName), expected);
        // The same text without the byte order mark, each line ending in CR LF.
        EXPECT_EQ(Decrypted(enc.m_fileName),
                  std::regex_replace(expected.substr(c_bom.size()), std::regex("\n"), "\r\n"));
    }

    TEST(LogFileOutput, EncryptedFileReadsBackAcrossFiles)
    {
        TestUtils::TempFolder dir;
        std::vector<std::wstring> records;
        for (int i = 0; i < 2000; ++i)
        {
            // Every seventh record has a line break inside, followed by characters outside ASCII.
            // Only the end of a record becomes CR LF; the inner break stays a single line feed, as
            // the expected text shows.
            records.push_back(L"09:05:03.007 01/02|main [4711]| [R.App] | [Info] |record " + std::to_wstring(i) +
                              (i % 7 == 0 ? L"\n    |    |    |    |\x0416\x1F600" : L""));
        }

        // The records go to one file, then the rest to a new one, as when
        // the log set-up replaces its file: each file has a key stream of
        // its own and reads back on its own.
        std::vector<fs::path> files;
        std::string expected[2];
        for (int part = 0; part < 2; ++part)
        {
            const LogFileOutputRes res = ZevLogV2::CreateLogEncFileOutput(Wide(dir.Dir()));
            files.push_back(res.m_fileName);
            // Part 0 takes records 0 to 1499 and part 1 takes 1500 to 1999. The device goes out of
            // scope between the two, so the first file is closed before the second is made.
            for (std::size_t i = part * 1500; i < (part == 0 ? 1500u : records.size()); ++i)
            {
                res.m_device->Write(records[i]);
                expected[part] += Utils::WstringToUtf8(records[i]) + "\r\n";
            }
            // Each file begins with a header of its own, which is what lets it be read without the
            // other.
            EXPECT_EQ(TestUtils::TempFolder::Read(files.back()).substr(0, 8), c_header);
        }
        // With equal names, both comparisons below would read the same file.
        ASSERT_NE(files[0], files[1]);
        EXPECT_EQ(Decrypted(files[0]), expected[0]);
        EXPECT_EQ(Decrypted(files[1]), expected[1]);

        // Same texts, same seed: two devices write identical files.
        const LogFileOutputRes a = ZevLogV2::CreateLogEncFileOutput(Wide(dir / "a.log"));
        const LogFileOutputRes b = ZevLogV2::CreateLogEncFileOutput(Wide(dir / "b.log"));
        // Pointers are used because a list of the results themselves would copy them.
        for (const LogFileOutputRes* res : {&a, &b})
        {
            res->m_device->Write(L"one");
            res->m_device->Write(L"");
        }
        // The names differ and the bytes do not, so nothing in the file depends on its name or the
        // time.
        EXPECT_EQ(TestUtils::TempFolder::Read(a.m_fileName), TestUtils::TempFolder::Read(b.m_fileName));
        EXPECT_EQ(Decrypted(a.m_fileName), "one\r\n\r\n");
    }

    TEST(LogFileOutput, NoFileNameDisablesAndFactoriesFail)
    {
        TestUtils::TempFolder dir;
        // "file" is a regular file, so no folder can be made below it and both paths built from it
        // must fail.
        const fs::path underFile = dir.MakeFile("file") / "logs";
        for (const std::wstring& path : {std::wstring(), Wide(underFile), Wide(underFile / "app.log"),
                                         std::wstring(L"app.log")})
        {
            SCOPED_TRACE(Utils::WstringToUtf8(path));
            // Made anew for each path, so the count of notices starts at zero each time.
            NoticeRecorder notices;
            TestSupport::HookSink hooks;
            EXPECT_THROW(ZevLogV2::CreateLogFileOutput(path), Utils::TextFileWriter::Error);
            try
            {
                ZevLogV2::CreateLogEncFileOutput(path);
                // Without this line the test would pass quietly if the factory returned normally.
                ADD_FAILURE() << "no exception";
            }
            catch (const ESS::Exception& e)
            {
                // The message stops where a file name would follow, since the device has none.
                EXPECT_EQ(e.Msg(), L"Can't open file ");
            }
            // Each factory gives its notice before it throws, so the two calls leave two equal
            // entries.
            EXPECT_EQ(NoticeRecorder::Notices(), std::vector(2, c_cannotWrite));
        }
    }

    // The disk fills up once the file is made: the descriptor that holds
    // the file in this process writes to /dev/full from then on.
    void FillUp(const fs::path& file)
    {
        // The folder has one link for each open descriptor of this process, named by its number
        // and pointing to the open file.
        for (fs::directory_iterator it("/proc/self/fd"); it != fs::directory_iterator(); ++it)
        {
            boost::system::error_code ec;
            // Links of pipes and sockets do not lead to a path, and a descriptor may be closed by
            // the time it is looked at. The error code makes such entries a reason to go on
            // instead of an exception.
            if (!fs::equivalent(fs::read_symlink(it->path(), ec), file, ec) || ec) continue;
            // Writing to /dev/full fails with "no space left", as on a full disk.
            const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
            ASSERT_GE(full, 0);
            // dup2 puts /dev/full under the number the device already holds. The device notices
            // nothing until its next write, which fails.
            ASSERT_GE(::dup2(full, std::stoi(it->path().filename().string())), 0);
            ::close(full);
            return;
        }
        // Reached when no descriptor matched; the test would otherwise go on with a device that
        // still works.
        ADD_FAILURE() << "no descriptor holds " << file;
    }

    TEST(LogFileOutput, FullDeviceStopsTheDeviceOnce)
    {
        TestUtils::TempFolder dir;
        for (const Factory factory : {&ZevLogV2::CreateLogFileOutput, &ZevLogV2::CreateLogEncFileOutput})
        {
            NoticeRecorder notices;
            const LogFileOutputRes res = factory(Wide(dir / "full.log"));
            // Shows that the device works before the disk fills up, so the notice below belongs to
            // the next write.
            res.m_device->Write(L"written");
            FillUp(res.m_fileName);
            res.m_device->Write(L"lost");
            // The device has stopped with the write before, so this record is dropped and the
            // number of notices stays at one.
            res.m_device->Write(L"dropped without a second notice");
            EXPECT_EQ(NoticeRecorder::Notices(), std::vector(1, c_cannotWrite));
        }
    }

    // Writes numbered records of 100 bytes each (with the line end) until
    // count; returns the text of those that fit the file, as the file holds
    // them.
    std::string WriteNumbered(ZevLogV2::IOutputDevice& device, int count, const std::string& lineEnd,
                              std::uint64_t room)
    {
        std::string fitting;
        for (int i = 0; i < count; ++i)
        {
            std::string text = std::to_string(i);
            // Dots fill the text up so that it has 100 bytes with its line end: record 7 with CR
            // LF is one digit, 97 dots and 2 bytes. The text is ASCII, so one character is one
            // byte.
            text += std::string(100 - lineEnd.size() - text.size(), '.');
            device.Write(Utils::Utf8ToWstring(text));
            // Once a record does not fit, the room is set to 0 and no later one is counted,
            // because the device stops for good at its first failed write.
            if (fitting.size() + text.size() + lineEnd.size() <= room) fitting += text + lineEnd;
            else room = 0;
        }
        return fitting;
    }

    TEST(LogFileOutput, FileSizeLimitIsAFailedWriteNotTheEndOfTheProcess)
    {
        TestUtils::TempFolder dir;
        // The limit holds for the whole process and would also hit the files of other tests.
        TestSupport::RunInOwnProcess([&](TestSupport::ChildChecks& checks) {
            const rlim_t limit = 10000;
            rlimit old{};
            ::getrlimit(RLIMIT_FSIZE, &old);
            rlimit small = old;
            // Only the soft limit goes down. The hard one stays as it was, because a process
            // without special rights could not raise it again for the second half of the test.
            small.rlim_cur = limit;
            checks.Expect(::setrlimit(RLIMIT_FSIZE, &small) == 0, "setrlimit");

            NoticeRecorder notices;
            const LogFileOutputRes plain = ZevLogV2::CreateLogFileOutput(Wide(dir / "plain.log"));
            const LogFileOutputRes enc = ZevLogV2::CreateLogEncFileOutput(Wide(dir / "enc.log"));
            // The byte order mark takes 3 bytes, which leaves 9997 for records of 100, so 99 of
            // them fit.
            const std::string plainText = WriteNumbered(*plain.m_device, 200, "\n", limit - 3);
            // The header takes 8 bytes and leaves 9992, so again 99 records fit.
            const std::string encText = WriteNumbered(*enc.m_device, 200, "\r\n", limit - 8);
            // On each device 101 of the 200 records are lost, yet it speaks up just once.
            checks.ExpectEq(notices.Notices().size(), 2u, "one notice per device");

            // Whole records only, up to the limit.
            checks.ExpectEq(TestUtils::TempFolder::Read(plain.m_fileName), c_bom + plainText, "plain file");
            // A write that crosses the limit is carried out as far as there is room, which here
            // would be 97 bytes of the next record. The plain file must end at 3 + 9900 bytes all
            // the same, so no piece of that record may be left in it.
            checks.ExpectEq(plainText.size(), std::size_t(9900), "plain text size");
            checks.ExpectEq(encText.size(), std::size_t(9900), "encrypted text size");

            // With room again, a stopped device stays stopped; a new one writes.
            checks.Expect(::setrlimit(RLIMIT_FSIZE, &old) == 0, "restore");
            plain.m_device->Write(L"after");
            checks.ExpectEq(TestUtils::TempFolder::Read(plain.m_fileName), c_bom + plainText, "still stopped");
            const LogFileOutputRes again = ZevLogV2::CreateLogEncFileOutput(Wide(dir / "again.log"));
            again.m_device->Write(L"after");
            checks.ExpectEq(Decrypted(enc.m_fileName), encText, "encrypted file");
            checks.ExpectEq(Decrypted(again.m_fileName), std::string("after\r\n"), "new file");
            checks.Finish();
        });
    }

    TEST(LogFileOutput, EncryptedFileWithoutRoomForItsHeaderIsRefused)
    {
        TestUtils::TempFolder dir;
        TestSupport::RunInOwnProcess([&](TestSupport::ChildChecks& checks) {
            // Other files of the process (the temporary log) must not end it
            // meanwhile: past the limit their writes fail instead.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit small{};
            ::getrlimit(RLIMIT_FSIZE, &small);
            // Four bytes are less than the header's 8, so the file can be opened but its header
            // cannot be written whole. The message therefore differs from that of a file that
            // cannot be opened.
            small.rlim_cur = 4;
            checks.Expect(::setrlimit(RLIMIT_FSIZE, &small) == 0, "setrlimit");
            try
            {
                ZevLogV2::CreateLogEncFileOutput(Wide(dir / "header.log"));
                checks.Expect(false, "no exception");
            }
            catch (const ESS::Exception& e)
            {
                checks.ExpectEq(e.Msg(), std::wstring(L"Bad header size"), "header");
            }
            checks.Finish();
        });
    }

    // The lines of a log file's text, without their line ends.
    std::vector<std::string> SplitLines(const std::string& text, const std::string& lineEnd)
    {
        std::vector<std::string> lines;
        // The loop ends when the text is used up, so a line end at the very end adds no empty
        // line, while an empty record in the middle does. An empty text gives no lines.
        for (std::size_t pos = 0; pos < text.size();)
        {
            const std::size_t end = text.find(lineEnd, pos);
            if (end == std::string::npos)
            {
                // A rest without a line end is marked, so a record cut short cannot pass for a
                // whole one: "a\nb" gives "a" and "b <no line end>".
                lines.push_back(text.substr(pos) + " <no line end>");
                break;
            }
            lines.push_back(text.substr(pos, end - pos));
            pos = end + lineEnd.size();
        }
        return lines;
    }

    TEST(LogFileOutput, RecordsReachTheOtherDirectionsWhenTheFileIsFull)
    {
        TestUtils::TempFolder dir;
        TestSupport::RunInOwnProcess([&](TestSupport::ChildChecks& checks) {
            rlimit small{};
            ::getrlimit(RLIMIT_FSIZE, &small);
            // The 200 records need about 16900 bytes with their line ends, so the file is full
            // after roughly a quarter of them.
            small.rlim_cur = 4096;
            checks.Expect(::setrlimit(RLIMIT_FSIZE, &small) == 0, "setrlimit");

            NoticeRecorder notices;
            LogTest::CapturedRoot captured;
            const LogFileOutputRes file = ZevLogV2::CreateLogEncFileOutput(Wide(dir.Dir()));
            // The file is added behind the capturing direction, which stays and receives the same
            // records. Both format alike, so their lines can be compared directly.
            captured.root.ChangeDirections([&](ZevLogV2::LogDirections& dirs) {
                dirs.Add(LogTest::MakeDirection("file", boost::make_shared<LogTest::CaptureFormatter>(),
                                                file.m_device));
            });
            // Drops what the capture received while the directions were set up.
            captured.Reset();

            ZevLogV2::Log node(captured.root.RootNode(), "Disk");
            for (int i = 0; i < 200; ++i)
            {
                node.Add(*ZevLogV2::g_info, "record {} {}", i, std::string(60, '.'));
            }

            std::vector<std::string> lines = captured.Lines();
            // Keeps just the records of this test's node, since the root may have logged others.
            lines.erase(std::remove_if(lines.begin(), lines.end(),
                                       [](const std::string& l) { return l.rfind("R.Disk|Info|", 0) != 0; }),
                        lines.end());
            // Not one record may be missing here, although the file stopped taking them long
            // before the last.
            checks.ExpectEq(lines.size(), std::size_t(200), "records captured");
            checks.ExpectEq(lines.back(), "R.Disk|Info|record 199 " + std::string(60, '.'), "last record");
            // The decrypted copy is written under the same limit. It has a mark of 3 bytes where
            // the log has a header of 8, so it is smaller than the log and fits.
            const std::vector<std::string> inFile = SplitLines(Decrypted(file.m_fileName), "\r\n");
            checks.Expect(!inFile.empty() && inFile.size() < lines.size(), "the file holds a part");
            std::vector<std::string> fileRecords = inFile;
            fileRecords.erase(std::remove_if(fileRecords.begin(), fileRecords.end(),
                                             [](const std::string& l) { return l.rfind("R.Disk|Info|", 0) != 0; }),
                              fileRecords.end());
            // The file's records must equal the first ones captured, so it holds an unbroken run
            // from record 0 and no later record after a lost one.
            checks.Expect(std::equal(fileRecords.begin(), fileRecords.end(), lines.begin()), "whole records in order");
            checks.ExpectEq(notices.Notices().size(), std::size_t(1), "one notice");
            checks.Finish();
        });
    }

    TEST(LogFileOutput, EightWritersLoseNoRecordAndMixNoLine)
    {
        TestUtils::TempFolder dir;
        LogTest::CapturedRoot captured;
        const LogFileOutputRes plain = ZevLogV2::CreateLogFileOutput(Wide(dir / "plain.log"));
        const LogFileOutputRes enc = ZevLogV2::CreateLogEncFileOutput(Wide(dir / "enc.log"));
        // Clearing takes out the capturing direction, which leaves the two files as the only
        // receivers.
        captured.root.ChangeDirections([&](ZevLogV2::LogDirections& dirs) {
            dirs.Clear();
            dirs.Add(LogTest::MakeDirection("plain", boost::make_shared<LogTest::CaptureFormatter>(), plain.m_device));
            dirs.Add(LogTest::MakeDirection("enc", boost::make_shared<LogTest::CaptureFormatter>(), enc.m_device));
        });

        const int threads = 8;
        const int perThread = 500;
        {
            ZevLogV2::Log node(captured.root.RootNode(), "W");
            std::vector<std::thread> writers;
            for (int t = 0; t < threads; ++t)
            {
                // The writers share one node by reference, while t is copied because the loop goes
                // on changing it. perThread needs no capture, being a constant known at compile
                // time.
                writers.emplace_back([&node, t] {
                    for (int i = 0; i < perThread; ++i)
                    {
                        node.Add(*ZevLogV2::g_info, L"writer {} record {} \x0416{}", t, i, std::wstring(40, L'-'));
                    }
                });
            }
            // The node is used by reference, so the writers must be done before the block ends and
            // destroys it.
            for (std::thread& writer : writers) writer.join();
        }

        std::vector<std::string> expected;
        for (int t = 0; t < threads; ++t)
        {
            for (int i = 0; i < perThread; ++i)
            {
                std::ostringstream line;
                // The line as the formatter and the device make it together: path, tag and text,
                // with the character 0416 as its two UTF-8 bytes.
                line << "R.W|Info|writer " << t << " record " << i << " \xD0\x96" << std::string(40, '-');
                expected.push_back(line.str());
            }
        }
        // How the writers' records interleave changes from run to run, so both sides are sorted
        // before they are compared. Each of the 4000 lines is unique, so a lost, doubled or mixed
        // line cannot hide.
        std::sort(expected.begin(), expected.end());

        const std::string plainText = TestUtils::TempFolder::Read(plain.m_fileName);
        ASSERT_EQ(plainText.substr(0, 3), c_bom);
        for (std::vector<std::string> lines :
             {SplitLines(plainText.substr(3), "\n"), SplitLines(Decrypted(enc.m_fileName), "\r\n")})
        {
            // The same order in both files, each writer's records in order.
            lines.erase(std::remove_if(lines.begin(), lines.end(),
                                       [](const std::string& l) { return l.rfind("R.W|Info|", 0) != 0; }),
                        lines.end());
            // Brings the lines into the order of the expected ones; the order in which they
            // arrived plays no part in the comparison.
            std::sort(lines.begin(), lines.end());
            // mismatch gets no end for its second range, so the sizes must agree before it runs.
            ASSERT_EQ(lines.size(), expected.size());
            const auto diff = std::mismatch(lines.begin(), lines.end(), expected.begin());
            // gtest evaluates the streamed part only when the check fails, and then neither
            // iterator is at its end. The message shows the first line that differs and the one
            // expected in its place.
            EXPECT_TRUE(diff.first == lines.end()) << *diff.first << "\n" << *diff.second;
        }
    }
}
