#pragma once
// Utils::StringList: a list of Qt strings that stores itself as text, one
// string per line. It can also be made from raw bytes in a named codec,
// split at line ends (LF or CR LF; a lone CR is an ordinary character).
//
// A plain value without a lock; one thread at a time.

#include "Utils/IStoragable.h"

#include <QStringList>

namespace Utils
{
    class StringList : public IStoragable, public QStringList
    {
    public:
        StringList() = default;

        // Decodes size bytes with the named codec and appends the lines; a
        // final line end gives an empty last line, no bytes give no lines.
        // A null or unknown codec name is fatal.
        StringList(const void* data, int size, const char* codecName);

        ~StringList() override;

        // Every string followed by a line end.
        void Save(QTextStream& stream) const override;

        // Clears the list and appends every line of the stream (without its
        // line end; empty lines included).
        void Load(QTextStream& stream) override;

    private:
        void ParseFromRawData(const void* data, int size, const char* pCodecName);
        void AddString(const QString& src, int startIndx, int lastIndx);
    };
}
