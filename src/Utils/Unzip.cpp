/*
 * Walks a zip archive entry by entry and writes the chosen ones below a destination folder. For
 * each entry DoUnzip decodes the name, asks the filter, has CheckInside judge the path and hands
 * over to ProcessItem, which makes folders and leaves file contents to ExtractFile. One Budget
 * travels through all these calls and adds up the bytes written, so the total limit covers the
 * whole archive. Failures end the run as exceptions.
 */
#include "Utils/Unzip.h"

#include "Utils/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTextCodec>

// The line is passed in by hand, so the reported number stays the same when the code around it
// moves.
#define UNZIP_LOCATION(line) ::ESS::CppLocation(__FILE__, BOOST_CURRENT_FUNCTION, (line))

namespace
{
    // Every read asks for exactly this many bytes, so the buffer never grows.
    constexpr int c_chunkBytes = 65536;

    std::wstring PathMessage(const QString& path)
    {
        return ESS::ToWide(path.toUtf8().toStdString());
    }

    [[noreturn]] void RefuseEntry(const QString& path)
    {
        ESS::DoExceptionPayload<Utils::Unzip::CantCreatePath>(ESS_HERE, PathMessage(path), boost::any());
    }

    // The parts of an entry name; archives from either system use either
    // separator.
    QStringList NameParts(const QString& name)
    {
        return name.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
    }

    // A colon in second place marks a drive, so "C:x" is refused as well as "C:/x".
    bool IsAbsolute(const QString& name)
    {
        return name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')) ||
               (name.size() >= 2 && name[1] == QLatin1Char(':'));
    }

    // An entry must land inside destDir: its name is relative and never
    // climbs with "..", it is no symbolic link itself, and no part of its
    // path that already exists under destDir is one (a link there would carry
    // the write elsewhere). Refused before anything of it is written.
    void CheckInside(const QString& destDir, const QString& name, const Utils::ZipItemBase& item)
    {
        const QString path = destDir + name;
        const QStringList parts = NameParts(name);
        // Only a whole part equal to ".." counts as climbing; a name such as "a..b" passes.
        if (item.IsSymLink() || IsAbsolute(name) || parts.contains(QStringLiteral("..")))
        {
            RefuseEntry(path);
        }
        QString walked = destDir.isEmpty() ? QStringLiteral("./") : destDir;
        for (const QString& part : parts)
        {
            walked += part;
            const QFileInfo info(walked);
            // Tested before exists(), which follows links and reports false for one whose target
            // is missing. With destDir "out/" and name "a/b.txt" the walk looks at "out/a" and
            // then "out/a/b.txt"; destDir itself is not examined.
            if (info.isSymLink())
            {
                RefuseEntry(path);
            }
            // Below a part that does not exist nothing can exist either, so no link is left to
            // find.
            if (!info.exists())
            {
                return;
            }
            walked += QLatin1Char('/');
        }
    }
}

namespace Utils
{
    void Unzip::DoUnzip(const QString& archivePath, QString destDir, bool overwrite, QString codecName,
                        IUnzipFileFilter* filter, const Limits& limits)
    {
        // Paths are built by plain concatenation: without the separator "out" and "a.txt" would
        // become "outa.txt".
        if (!destDir.isEmpty() && !IsDir(destDir))
        {
            destDir += QLatin1Char('/');
        }
        std::vector<Platform::byte> buffer(c_chunkBytes);
        QString lastDir;
        Budget budget{limits, 0};

        const QTextCodec* codec = QTextCodec::codecForName(codecName.toStdString().c_str());
        if (codec == nullptr)
        {
            ESS::DoException<BadCodecName>(L"BadCodecName", UNZIP_LOCATION(47));
        }

        ZipArchive archive(archivePath.toStdWString());
        while (!archive.Eof())
        {
            ZipItemBase& item = archive.Current();
            const QString name = codec->toUnicode(item.Name().c_str());
            // The filter comes first, so an entry it skips is not checked and cannot stop the
            // extraction by its name.
            if (filter == nullptr || filter->ExtractItem(item, name))
            {
                CheckInside(destDir, name, item);
                ProcessItem(item, destDir + name, lastDir, buffer, overwrite, budget);
            }
            archive.Next();
        }
    }

    bool Unzip::IsDir(const QString& name)
    {
        return name.endsWith(QLatin1Char('\\')) || name.endsWith(QLatin1Char('/'));
    }

    void Unzip::ProcessItem(ZipItemBase& item, QString path, QString& lastDir, std::vector<Platform::byte>& buffer,
                            bool overwrite)
    {
        // Each call starts a fresh budget, so the total limit does not add up over several calls
        // of this overload.
        Budget budget{c_defaultLimits, 0};
        ProcessItem(item, path, lastDir, buffer, overwrite, budget);
    }

    bool Unzip::ExtractFile(QString path, ZipItemBase& item, std::vector<Platform::byte>& buffer, bool overwrite)
    {
        Budget budget{c_defaultLimits, 0};
        return ExtractFile(path, item, buffer, overwrite, budget);
    }

    void Unzip::ProcessItem(ZipItemBase& item, QString path, QString& lastDir, std::vector<Platform::byte>& buffer,
                            bool overwrite, Budget& budget)
    {
        if (IsDir(path))
        {
            if (!QDir().mkpath(path))
            {
                ESS::DoExceptionPayload<CantCreatePath>(UNZIP_LOCATION(88), PathMessage(path), boost::any());
            }
            return;
        }
        // lastDir remembers the folder of the previous file, which saves a mkpath call for every
        // further file in the same folder. The result of mkpath is not tested: a folder that could
        // not be made shows when the file in it fails to open, and that ends in CantSaveFile.
        const QString folder = QFileInfo(path).absolutePath();
        if (folder != lastDir)
        {
            QDir().mkpath(folder);
            lastDir = folder;
        }
        if (!ExtractFile(path, item, buffer, overwrite, budget))
        {
            ESS::DoExceptionPayload<CantSaveFile>(UNZIP_LOCATION(102), PathMessage(path), boost::any());
        }
    }

    bool Unzip::ExtractFile(QString path, ZipItemBase& item, std::vector<Platform::byte>& buffer, bool overwrite,
                            Budget& budget)
    {
        if (!overwrite && QFileInfo(path).exists())
        {
            ESS::DoException<FileExists>(L"FileExists", UNZIP_LOCATION(114));
        }
        // The smaller of the entry limit and what is left of the total. With the default limits of
        // 1 GiB and 4 GiB, after 3.5 GiB written the next entry may have only 0.5 GiB.
        const std::int64_t allowed = std::min(budget.limits.entryBytes, budget.limits.totalBytes - budget.written);
        // Refused before the file is opened, so an existing file of that name keeps its contents.
        if (item.Size() > allowed)
        {
            ESS_THROW(EntryTooLarge, PathMessage(path));
        }

        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
        {
            return false;
        }
        file.resize(0);
        item.FileBeginRead();

        // The declared size is only a claim: the bytes delivered are counted
        // too, and an entry that goes beyond its allowance is cut off and
        // removed.
        std::int64_t entryBytes = 0;
        bool end = false;
        bool failed = false;
        while (!end && !failed)
        {
            // Read may report the end together with the last bytes, so the rest of the loop body
            // still handles them. An empty buffer without the end just leads to another read.
            end = item.Read(buffer, c_chunkBytes);
            if (buffer.empty())
            {
                continue;
            }
            entryBytes += static_cast<std::int64_t>(buffer.size());
            // Compared before the write, so the chunk that crosses the allowance never goes to the
            // file.
            if (entryBytes > allowed)
            {
                file.close();
                file.remove();
                ESS_THROW(EntryTooLarge, PathMessage(path));
            }
            const qint64 written = file.write(reinterpret_cast<const char*>(buffer.data()),
                                              static_cast<qint64>(buffer.size()));
            // The last chunk can set end and still fall short on writing, which is why the return
            // value depends on both flags.
            failed = written != static_cast<qint64>(buffer.size());
        }
        budget.written += entryBytes;
        // Buffered bytes that cannot reach the disk make the file short too.
        return end && !failed && file.flush();
    }
}
