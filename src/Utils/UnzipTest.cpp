/*
 * Unpacks an archive into an "ext" folder beside it, passing DoUnzip a filter that chooses the
 * entries by name or by content.
 */
#include "Utils/ArchiveSelfTests.h"

#include "Utils/Unzip.h"
#include "Utils/ZipArchive.h"

#include <QFileInfo>

#include <cstring>

namespace Utils
{
    namespace
    {
        // Keeps folders and JPEG pictures.
        class Filter : public IUnzipFileFilter
        {
        public:
            bool ExtractItem(ZipItemBase& item, QString name) override
            {
                if (Unzip::IsDir(name)) return true;
                const QString upper = name.toUpper();
                if (upper.endsWith(".JPG") || upper.endsWith(".JPEG")) return true;
                char buffer[16] = {};
                int read = 0;
                item.FileBeginRead();
                item.FileRead(buffer, sizeof(buffer), read);
                // A JFIF file has these letters after its 2-byte start marker, the 2-byte APP0
                // marker and a 2-byte length, hence offset 6; an entry that gives fewer than 16
                // bytes is refused.
                return read == static_cast<int>(sizeof(buffer)) && std::memcmp(buffer + 6, "JFIF", 4) == 0;
            }
        };
    }

    void RunUnzipTest(QString archivePath)
    {
        const QString destination = QFileInfo(archivePath).absolutePath() + "/ext";
        Filter filter;
        Unzip::DoUnzip(archivePath, destination, false, "IBM 866", &filter);
    }
}
