#pragma once
// Utils::Path: a place that is either a file on disk or an entry of the Qt
// resource system (":/..."). The URL forms of configuration texts are turned
// into the plain forms Qt's file classes open: "qrc:///x" becomes ":/x" and
// "file:///x" becomes "/x"; any other text stays as given.
//
// A value type (copies share the Qt string); one thread at a time.

#include <boost/filesystem/path.hpp>

#include <QFile>
#include <QString>
#include <QUrl>

namespace Utils
{
    class Path
    {
    public:
        explicit Path(const boost::filesystem::path& path)
            : m_path(QFile::decodeName(path.c_str()))
        {
            Init();
        }

        // The text as a file-system path, in the bytes Qt's file classes use.
        boost::filesystem::path GetPath() const
        {
            return boost::filesystem::path(QFile::encodeName(m_path).toStdString());
        }

        bool IsResource() const
        {
            return m_path.startsWith(":/");
        }

        bool operator==(const Path& other) const
        {
            return m_path == other.m_path;
        }

    private:
        void Init()
        {
            if (m_path.startsWith("qrc:///"))
            {
                m_path.replace("qrc:///", ":/");
            }
            if (m_path.startsWith("file://"))
            {
                m_path = QUrl(m_path, QUrl::TolerantMode).toLocalFile();
            }
        }

        QString m_path;
    };
}
