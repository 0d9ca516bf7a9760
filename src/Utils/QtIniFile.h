#pragma once
// Utils::QtIniFile: the INI file read from disk (or a Qt resource) through a
// Qt text stream in a named code page. Each line is encoded back into that
// code page, so names and values hold the file's own bytes.
//
// No lock: one thread loads and reads a file.

#include "Utils/IniFile.h"
#include "Utils/IniFileConfig.h"

#include <QString>

#include <string>

class QTextCodec;

namespace Utils
{
    class QtIniFile : public IniFile
    {
    public:
        // Turns one decoded line into the bytes of a codec, cut at the first
        // zero byte.
        class ConvertFunctor
        {
        public:
            // A null or unknown codec name is fatal.
            explicit ConvertFunctor(const char* pEncoding);

            std::string operator()(const QString& line) const;

        private:
            QTextCodec* m_pCodec;
        };

        QtIniFile();
        ~QtIniFile() override;

        // Reads the file at path decoded with the named codec and loads its
        // lines. Raises IStoragable::IoError when the path is no regular file
        // or cannot be opened, IniFileParseError on a bad line.
        void LoadFile(const QString& path, const char* codecName, const IniFileConfig& config);
    };
}
