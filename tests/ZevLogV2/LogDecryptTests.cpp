// ZevLogV2::DecryptLogFile and the LogDecr / LogDecrPath tools: the reader's
// failures in the order it checks them, what it makes of a good file, and
// the tools' output lines, including a folder that cannot be listed and a
// folder that already holds decrypted files.

#include "ZevLogV2/Output/LogDecrypt.h"
#include "ZevLogV2/Output/LogzFormat.h"

#include "Utils/TempFolder.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace
{
    namespace fs = boost::filesystem;

    // The reader checks the first four bytes before the last four: the cases below that change the
    // start fail with "Bad header", those that change only the end with "Bad version". The length
    // 8 is given outright, so the size does not depend on the byte values.
    const std::string c_decryptHeader("LOGZ\x20\x10\xAB\x01", 8);
    // The reader puts this UTF-8 mark in front of the decrypted text, so expected outputs below
    // are this mark plus the original lines.
    const std::string c_decryptBom = "\xEF\xBB\xBF";

    // A file as the encrypted device writes it: header, then the lines with
    // CR LF, scrambled.
    std::string Encrypted(const std::string& lines)
    {
        // BlockProcess changes the buffer it is given in place, so it works on a copy of the
        // argument.
        std::string body = lines;
        // No lines leave just the 8 header bytes, which the reader must accept as a good file with
        // no text.
        if (!body.empty())
        {
            // A new transform for each call starts the key stream at its beginning, which is where
            // the reader starts for each file. Only the lines go through it; the header is added
            // afterwards and stays readable.
            ZevLogV2::StreamTransform transform;
            transform.BlockProcess(body.data(), body.size());
        }
        return c_decryptHeader + body;
    }

    Utils::ArgStringList Args(std::initializer_list<std::string> args)
    {
        // Args({}) gives an empty list, which the tests use for a call without arguments.
        Utils::ArgStringList list;
        list.insert(list.end(), args.begin(), args.end());
        return list;
    }

    // Runs a tool and returns its result and what it printed.
    template<class Tool>
    std::pair<int, std::string> RunTool(Tool tool, const Utils::ArgStringList& args)
    {
        // The capture covers just the tool's call. GetCapturedStdout both returns the text and
        // ends the capture, so the next RunTool can start a new one.
        testing::internal::CaptureStdout();
        const int result = tool(args);
        return {result, testing::internal::GetCapturedStdout()};
    }

    TEST(LogDecrypt, FailuresInCheckOrder)
    {
        TestUtils::TempFolder dir;
        struct Case
        {
            const char* name;
            std::string input;
            const char* error;
        };
        // Each input passes the checks before the one it is meant to fail. Seven bytes of a good
        // header are one too few, so size decides. "other magic" changes one letter and keeps the
        // version right. The version cases keep LOGZ, and the little-endian one holds the right
        // four bytes in reverse order.
        const std::vector<Case> cases = {
            {"empty", "", "Bad size"},
            {"7 bytes", c_decryptHeader.substr(0, 7), "Bad size"},
            {"plain log", c_decryptBom + "time|thread|path|tag|data\n", "Bad header"},
            {"other magic", "LOGY" + c_decryptHeader.substr(4), "Bad header"},
            {"other version", std::string("LOGZ\x20\x10\xAB\x02", 8) + "body", "Bad version"},
            {"little-endian version", std::string("LOGZ\x01\xAB\x10\x20", 8), "Bad version"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            const fs::path input = dir.MakeFile("in.log", c.input);
            const fs::path output = dir / "out.log";
            EXPECT_EQ(ZevLogV2::DecryptLogFile(input, output), c.error);
            // The output is made only once the header has been accepted.
            EXPECT_FALSE(fs::exists(output));
        }

        // The output path would be fine here, so the message can only come from the input.
        EXPECT_EQ(ZevLogV2::DecryptLogFile(dir / "missing.log", dir / "out.log"), "Can't open input file");
        // The input must be good, since a bad one would fail before the output is opened. The
        // folder "no" does not exist, so out.log cannot be made in it.
        const fs::path good = dir.MakeFile("good.log", Encrypted("x\r\n"));
        EXPECT_EQ(ZevLogV2::DecryptLogFile(good, dir / "no" / "out.log"), "Can't open output file");
    }

    TEST(LogDecrypt, GivesTheLinesBehindAByteOrderMark)
    {
        TestUtils::TempFolder dir;
        // Larger than one block of the reader, so the key stream must run on
        // across blocks.
        std::string lines;
        // A line has 60 bytes besides its number, so lines grow from 61 to 64 bytes and about 4700
        // of them are needed. The running number makes each line different, so a block lost,
        // repeated or wrongly unscrambled shows up in the comparison.
        for (int i = 0; lines.size() < 300000; ++i)
        {
            lines += "09:05:03.007 01/02|main [4711]| [R.App] | [Info] |line " + std::to_string(i) + " \xD0\x96\r\n";
        }
        const struct
        {
            const char* name;
            std::string lines;
        } cases[] = {{"header only", ""}, {"one line", "abc\r\n"}, {"many blocks", lines}};
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            const fs::path input = dir.MakeFile("in.log", Encrypted(c.lines));
            // An empty string means success. Each case writes to the same out.log, so the exact
            // comparison also shows that the text of the run before is gone.
            EXPECT_EQ(ZevLogV2::DecryptLogFile(input, dir / "out.log"), "");
            EXPECT_EQ(TestUtils::TempFolder::Read(dir / "out.log"), c_decryptBom + c.lines);
        }
    }

    TEST(LogDecrypt, LogDecrWritesBesideTheInput)
    {
        TestUtils::TempFolder dir;
        const fs::path input = dir.MakeFile("logs/app.log", Encrypted("hello\r\n"));
        // The tool puts _dc before the extension and keeps the folder: logs/app.log becomes
        // logs/app_dc.log.
        const fs::path output = dir / "logs" / "app_dc.log";

        EXPECT_EQ(RunTool(ZevLogV2::LogDecr, Args({input.string()})),
                  std::make_pair(0, "File saved as " + output.string() + "\n"));
        EXPECT_EQ(TestUtils::TempFolder::Read(output), c_decryptBom + "hello\r\n");

        // A failure is printed, and still gives 0.
        const fs::path plain = dir.MakeFile("plain.txt", "plain text");
        EXPECT_EQ(RunTool(ZevLogV2::LogDecr, Args({plain.string()})), std::make_pair(0, std::string("Error: Bad header\n")));

        // One argument is the only accepted count; none and two both give the usage line and -1.
        for (const Utils::ArgStringList& args : {Args({}), Args({"a", "b"})})
        {
            EXPECT_EQ(RunTool(ZevLogV2::LogDecr, args),
                      std::make_pair(-1, std::string("Please, pass encrypted log name as first arg!\n")));
        }
    }

    TEST(LogDecrypt, LogDecrPathTakesTheFolderListingFirst)
    {
        TestUtils::TempFolder dir;
        dir.MakeFile("a.log", Encrypted("a\r\n"));
        dir.MakeFile("b.log", Encrypted("b\r\n"));
        dir.MakeFile("notes.txt", "not a log");
        dir.MakeFile("upper.LOG", "not taken: the suffix is compared with case");
        dir.MakeFolder("sub.d").string();
        dir.MakeFile("sub.d/c.log", "not walked");
        // Output of an earlier run is neither read again nor a failure.
        dir.MakeFile("old_dc.log", c_decryptBom + "old\r\n");

        const auto [result, printed] = RunTool(ZevLogV2::LogDecrPath, Args({dir.Dir().string()}));
        EXPECT_EQ(result, 0);
        // The line names the input by its file name alone but the output by its full path.
        const std::string aLine = "File a.log saved as " + (dir / "a_dc.log").string() + "\n";
        const std::string bLine = "File b.log saved as " + (dir / "b_dc.log").string() + "\n";
        // A folder listing has no fixed order, so both orders are accepted. The match is exact, so
        // it also proves that nothing else was taken: old_dc.log is plain text and would have
        // added "Error: Bad header" had it been read.
        EXPECT_TRUE(printed == aLine + bLine || printed == bLine + aLine) << printed;
        EXPECT_EQ(TestUtils::TempFolder::Read(dir / "a_dc.log"), c_decryptBom + "a\r\n");
        EXPECT_EQ(TestUtils::TempFolder::Read(dir / "b_dc.log"), c_decryptBom + "b\r\n");
        EXPECT_FALSE(fs::exists(dir / "old_dc_dc.log"));
        EXPECT_FALSE(fs::exists(dir / "sub.d" / "c_dc.log"));
    }

    TEST(LogDecrypt, LogDecrPathStopsAtTheFirstFailure)
    {
        TestUtils::TempFolder dir;
        dir.MakeFile("enc.log", Encrypted("e\r\n"));
        dir.MakeFile("plain.log", c_decryptBom + "time|thread|path|tag|data\n");

        // If plain.log is listed first, the run ends before enc.log is reached and the error is
        // the only line. The result is 0 even so, as for a failure in LogDecr.
        const auto [result, printed] = RunTool(ZevLogV2::LogDecrPath, Args({dir.Dir().string()}));
        EXPECT_EQ(result, 0);
        const std::string encLine = "File enc.log saved as " + (dir / "enc_dc.log").string() + "\n";
        // The listing's order decides whether the encrypted file came first.
        EXPECT_TRUE(printed == "Error: Bad header\n" || printed == encLine + "Error: Bad header\n") << printed;
        EXPECT_FALSE(fs::exists(dir / "plain_dc.log"));
    }

    TEST(LogDecrypt, LogDecrPathOnWhatCannotBeListed)
    {
        TestUtils::TempFolder dir;
        // The file is a good encrypted log without lines, so the failure comes from its not being
        // a folder and not from its content.
        const fs::path file = dir.MakeFile("file.log", Encrypted(""));
        for (const fs::path& path : {dir / "missing", file})
        {
            SCOPED_TRACE(path.string());
            const auto [result, printed] = RunTool(ZevLogV2::LogDecrPath, Args({path.string()}));
            EXPECT_EQ(result, -1);
            // rfind at position 0 tests only how the text starts; the rest of the message is left
            // open.
            EXPECT_EQ(printed.rfind("Error: ", 0), 0u) << printed;
        }
        EXPECT_EQ(RunTool(ZevLogV2::LogDecrPath, Args({})),
                  std::make_pair(-1, std::string("Please, pass path with encrypted logs as first arg!\n")));
    }
}
