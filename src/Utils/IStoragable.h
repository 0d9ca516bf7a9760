#pragma once
// Utils::IStoragable: the interface of objects that write themselves to, and
// read themselves from, a Qt text stream, with the file-level SaveToFile and
// LoadFromFile around them. File failures raise IStoragable::IoError whose
// text is FileErrMsg(file name, reason).
//
// No state of its own; the implementing object's thread rules apply.

#include "ESS/Exceptions.h"
#include "Utils/IBasicInterface.h"

#include <QString>
#include <QTextStream>

#include <string>

namespace Utils
{
    class IStoragable : private IBasicInterface
    {
    public:
        class IoError : public ESS::Exception
        {
        public:
            using ESS::Exception::Exception;
        };

        // Writes the object to the stream.
        virtual void Save(QTextStream& stream) const = 0;
        // Replaces the object's content by what the stream holds.
        virtual void Load(QTextStream& stream) = 0;

        // Creates or truncates the file and saves the object into it with
        // the named codec (an unknown name keeps the default codec). Raises
        // IoError when the file cannot be opened, truncated or written
        // completely.
        void SaveToFile(const QString& fileName, const char* codecName) const;

        // Loads the object from a text file (or a Qt resource, ":/...") with
        // the named codec. Raises IoError when the path is no regular file or
        // cannot be opened.
        void LoadFromFile(const QString& fileName, const char* codecName);

        // "<fileName> - <msg>" as UTF-8.
        static std::string FileErrMsg(const QString& fileName, const QString& msg);
    };
}
