#include "Utils/IStoragable.h"

#include "ESS/ErrorsSubsystem.h"

#include <QFile>
#include <QFileInfo>

#include <boost/any.hpp>

namespace
{
    // The reasons of the file errors, spelled with a backquote as the files
    // of this system always were.
    const char* const c_cantOpen = "can`t open";
    const char* const c_cantResize = "can`t resize";
    const char* const c_cantWrite = "can`t write";
    const char* const c_notAFile = "isn`t a file";

    [[noreturn]] void RaiseIoError(const QString& fileName, const char* reason, const ESS::CppLocation& location)
    {
        const std::string text = Utils::IStoragable::FileErrMsg(fileName, reason);
        ESS::DoExceptionPayload<Utils::IStoragable::IoError>(location, ESS::ToWide(text), boost::any());
    }
}

namespace Utils
{
    void IStoragable::SaveToFile(const QString& fileName, const char* codecName) const
    {
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        {
            RaiseIoError(fileName, c_cantOpen, ESS_HERE);
        }
        if (!file.resize(0))
        {
            RaiseIoError(fileName, c_cantResize, ESS_HERE);
        }

        QTextStream stream(&file);
        stream.setCodec(codecName);
        Save(stream);

        // A failure that shows only when the buffered text reaches the disk
        // (a full disk) must not pass as a saved file.
        stream.flush();
        if (stream.status() != QTextStream::Ok || !file.flush())
        {
            RaiseIoError(fileName, c_cantWrite, ESS_HERE);
        }
    }

    void IStoragable::LoadFromFile(const QString& fileName, const char* codecName)
    {
        if (!fileName.startsWith(":/") && !QFileInfo(fileName).isFile())
        {
            RaiseIoError(fileName, c_notAFile, ESS_HERE);
        }

        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        {
            RaiseIoError(fileName, c_cantOpen, ESS_HERE);
        }

        QTextStream stream(&file);
        stream.setCodec(codecName);
        Load(stream);
    }

    std::string IStoragable::FileErrMsg(const QString& fileName, const QString& msg)
    {
        return QString("%1 - %2").arg(fileName, msg).toStdString();
    }
}
