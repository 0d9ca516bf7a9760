#pragma once
// Utils::TextFileWriter: a text file open for writing through a Qt text
// stream with a chosen codec. Each Write puts one text into the file,
// optionally behind the local time ("d.MM hh:mm:ss: "), optionally followed
// by a line feed and a flush. A file that the writer creates starts with a
// byte order mark (for a Unicode codec); an existing file gets none.
//
// The log files, crash reports and the abnormal-exit file are written with
// it. The file is open from construction to destruction (the stream flushes
// what it still holds first). No lock: the holder serialises its writes.

#include "ESS/Exceptions.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QTextStream>

#include <string>

namespace Utils
{
    class TextFileWriter
    {
    public:
        class Error : public ESS::Exception
        {
        public:
            using ESS::Exception::Exception;
        };

        // Opens fileName for writing, appending or truncating. An unknown
        // codec name raises Error "Bad codec <name>" before the file is
        // touched; a file that cannot be opened raises "Can't open file
        // <name>". An empty codec name keeps the stream's default codec.
        TextFileWriter(QString fileName, bool append, bool flush, bool timeStamps, std::string codecName);

        TextFileWriter(const TextFileWriter&) = delete;
        TextFileWriter& operator=(const TextFileWriter&) = delete;

        // Writes the time prefix (when on), the text and, with newLine, "\n";
        // flushes when flushing is on. True when the stream reported no error
        // for all of it, the flush included (a full disk gives false).
        bool Write(const QString& text, bool newLine);

        // The prefix written before a text at the given time: 5 March,
        // 09:07:02 gives "5.03 09:07:02: ".
        static QString TimePrefix(const QDateTime& time);

    private:
        QFile m_file;
        QTextStream m_textStream;
        bool m_flush;
        QString m_timeFormat;
    };
}
