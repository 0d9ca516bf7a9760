/*
 * The constructor does all the setup: it finds the codec, opens the file and configures the
 * stream, throwing Error if the lookup or the opening fails. Write then only feeds that stream and
 * reports trouble through its return value instead of an exception.
 */
#include "Utils/TextFileWriter.h"

#include "ESS/ErrorsSubsystem.h"

#include <QTextCodec>

#include <boost/any.hpp>

namespace
{
    const char* const c_timeFormat = "d.MM hh:mm:ss";
}

namespace Utils
{
    TextFileWriter::TextFileWriter(QString fileName, bool append, bool flush, bool timeStamps, std::string codecName)
        : m_file(fileName), m_textStream(&m_file), m_flush(flush)
    {
        // The codec is looked up before the file is opened, so that a bad
        // name cannot truncate an existing file.
        QTextCodec* codec = nullptr;
        if (!codecName.empty())
        {
            codec = QTextCodec::codecForName(codecName.c_str());
            if (codec == nullptr)
            {
                ESS_THROW_PAYLOAD(Error, ESS::ToWide("Bad codec " + codecName), boost::any());
            }
        }

        // Asked before open, which creates a missing file; asked afterwards, the answer would be
        // true for a new file too and it would get no byte order mark.
        const bool existed = QFile::exists(fileName);
        const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Text |
                                         (append ? QIODevice::Append : QIODevice::Truncate);
        if (!m_file.open(mode))
        {
            ESS_THROW_PAYLOAD(Error, ESS::ToWide("Can't open file " + fileName.toStdString()), boost::any());
        }

        if (codec != nullptr)
        {
            m_textStream.setCodec(codec);
        }
        if (timeStamps)
        {
            // A non-empty format is also the switch that Write tests; the prefix itself is
            // formatted from the constant.
            m_timeFormat = c_timeFormat;
        }
        m_textStream.setGenerateByteOrderMark(!existed);
    }

    bool TextFileWriter::Write(const QString& text, bool newLine)
    {
        if (!m_timeFormat.isEmpty())
        {
            m_textStream << TimePrefix(QDateTime::currentDateTime());
        }
        m_textStream << text;
        if (newLine)
        {
            m_textStream << "\n";
        }
        if (m_flush)
        {
            m_textStream.flush();
        }
        // The stream keeps its first error status, so after one failure later calls return false
        // too. Without the flush, true may only mean that the text reached the stream's buffer.
        return m_textStream.status() == QTextStream::Ok;
    }

    QString TextFileWriter::TimePrefix(const QDateTime& time)
    {
        return time.toString(c_timeFormat) + ": ";
    }
}
