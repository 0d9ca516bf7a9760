/*
 * Turns scrambled log files back into text, one at a time or a folder at a time. DecryptLogFile
 * joins the steps: ReadHeader consumes the magic and the version and leaves the input at the first
 * body byte, and DecryptBody carries on from there, so the two must run in that order on the same
 * open file. Failures travel upwards as texts, where empty means success, and only the two command
 * functions print them.
 */
#include "ZevLogV2/Output/LogDecrypt.h"

#include "Utils/StringUtils.h"
#include "ZevLogV2/Output/LogzFormat.h"

#include <QDataStream>
#include <QFile>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <iostream>
#include <vector>

namespace
{
    const qint64 c_blockSize = 131072;
    const char c_utf8Bom[] = "\xEF\xBB\xBF";
    const char* const c_decryptedSuffix = "_dc.log";

    QString QPath(const boost::filesystem::path& path)
    {
        // Keeps the path's own bytes: QFile encodes the name again when it opens the file, which
        // undoes this decoding.
        return QFile::decodeName(QByteArray::fromStdString(path.string()));
    }

    // Checks the header of the open input; empty text when it is accepted.
    std::string ReadHeader(QFile& input)
    {
        // Comes before any read, so a file too short for a header is reported by its size and not
        // as a bad magic.
        if (input.size() < ZevLogV2::c_logzHeaderSize) return "Bad size";

        char magic[sizeof(ZevLogV2::c_logzMagic)] = {};
        if (input.read(magic, sizeof(magic)) != qint64(sizeof(magic)) ||
            !std::equal(std::begin(magic), std::end(magic), std::begin(ZevLogV2::c_logzMagic)))
        {
            return "Bad header";
        }

        // The stream reads from the same device, so it continues right after the magic. The byte
        // order has to match the one the encrypted device sets when it writes the version.
        QDataStream stream(&input);
        stream.setByteOrder(QDataStream::BigEndian);
        quint32 version = 0;
        stream >> version;
        if (stream.status() != QDataStream::Ok || version != ZevLogV2::c_logzVersion) return "Bad version";
        return std::string();
    }

    // Copies the rest of input to output through a fresh key stream.
    std::string DecryptBody(QFile& input, QFile& output)
    {
        // One transform serves the whole body, because the writer also runs a single one across
        // all its records. Starting a new one for each block would lose step with the file after
        // the first block.
        ZevLogV2::StreamTransform transform;
        std::vector<char> block(c_blockSize);
        for (;;)
        {
            const qint64 got = input.read(block.data(), c_blockSize);
            if (got <= 0) return std::string();

            transform.BlockProcess(block.data(), std::size_t(got));
            if (output.write(block.data(), got) < got) return "Error write block";
            // A short block is taken as the last one. A body of 300000 bytes comes as 131072,
            // 131072 and 37856, and the third ends the loop; a body of exactly 262144 needs a
            // third read, which gives 0 and ends it above.
            if (got < c_blockSize) return std::string();
        }
    }

    // An argument is in the locale's encoding; paths are built from UTF-8.
    boost::filesystem::path PathFromArg(const std::string& arg)
    {
        return boost::filesystem::path(Utils::WstringToUtf8(Utils::LocaleStringToUnicode(arg)));
    }

    bool IsOneArgument(const Utils::ArgStringList& args, const char* usage)
    {
        if (args.size() == 1) return true;
        std::cout << usage << std::endl;
        return false;
    }
}

namespace ZevLogV2
{
    std::string DecryptLogFile(const boost::filesystem::path& input, const boost::filesystem::path& output)
    {
        QFile in(QPath(input));
        if (!in.open(QIODevice::ReadOnly)) return "Can't open input file";

        const std::string headerError = ReadHeader(in);
        if (!headerError.empty()) return headerError;

        // Opened only now, so an input with a refused header leaves an earlier output file
        // untouched. From here on that file is emptied, and a later failure leaves what was
        // written so far.
        QFile out(QPath(output));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return "Can't open output file";
        // The count is given as 3 to leave out the literal's closing zero byte.
        if (out.write(c_utf8Bom, 3) != 3) return "Can't write BOM to output file";

        std::string result = DecryptBody(in, out);
        // What the last write left in the file's buffer must reach the file too.
        if (result.empty() && !out.flush()) result = "Error write block";
        return result;
    }

    boost::filesystem::path DecryptedLogPath(const boost::filesystem::path& input)
    {
        // Only the last extension is dropped: a.b.log becomes a.b_dc.log.
        return input.parent_path() / (input.stem().string() + c_decryptedSuffix);
    }

    int LogDecr(const Utils::ArgStringList& args)
    {
        if (!IsOneArgument(args, "Please, pass encrypted log name as first arg!")) return -1;

        const boost::filesystem::path input = PathFromArg(args.front());
        const boost::filesystem::path output = DecryptedLogPath(input);
        const std::string error = DecryptLogFile(input, output);
        if (!error.empty())
        {
            std::cout << "Error: " << error << std::endl;
        }
        else
        {
            std::cout << "File saved as " << output.string() << std::endl;
        }
        return 0;
    }

    int LogDecrPath(const Utils::ArgStringList& args)
    {
        if (!IsOneArgument(args, "Please, pass path with encrypted logs as first arg!")) return -1;

        // The listing is complete before anything is decrypted, so the
        // files this walk writes never come back as its input.
        const boost::filesystem::path folder = PathFromArg(args.front());
        std::vector<boost::filesystem::path> inputs;
        boost::system::error_code ec;
        // The error code forms do not throw for a folder that can't be read. A failed open or step
        // sets ec, which ends the loop and is reported below, before any file is decrypted.
        for (boost::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        {
            const std::string name = it->path().string();
            // The second test is needed because a name ending in "_dc.log" also ends in ".log".
            // Both tests respect case, so "A.LOG" is passed over.
            if (boost::algorithm::ends_with(name, ".log") && !boost::algorithm::ends_with(name, c_decryptedSuffix))
            {
                inputs.push_back(it->path());
            }
        }
        if (ec)
        {
            std::cout << "Error: " << ec.message() << std::endl;
            return -1;
        }

        for (const boost::filesystem::path& input : inputs)
        {
            const boost::filesystem::path output = DecryptedLogPath(input);
            const std::string error = DecryptLogFile(input, output);
            if (!error.empty())
            {
                std::cout << "Error: " << error << std::endl;
                break;
            }
            std::cout << "File " << input.filename().string() << " saved as " << output.string() << std::endl;
        }
        return 0;
    }
}
