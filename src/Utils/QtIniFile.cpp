/*
 * Loads an INI file whose text is in a named code page. LoadFile first decodes the file into a
 * list of lines, then gives Load a source that pairs those lines with a ConvertFunctor. The
 * functor turns a line back into bytes of the same codec.
 */
#include "Utils/QtIniFile.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/StringList.h"

#include <QByteArray>
#include <QTextCodec>

namespace Utils
{
    QtIniFile::ConvertFunctor::ConvertFunctor(const char* pEncoding)
        : m_pCodec(nullptr)
    {
        ESS_ASSERT(pEncoding != 0);
        // Qt owns the codec, so the functor keeps a plain pointer and never deletes it; an unknown
        // name gives null.
        m_pCodec = QTextCodec::codecForName(pEncoding);
        ESS_ASSERT(m_pCodec != 0);
    }

    std::string QtIniFile::ConvertFunctor::operator()(const QString& line) const
    {
        ESS_ASSERT(m_pCodec != 0);
        const QByteArray bytes = m_pCodec->fromUnicode(line);
        // The text ends at the first zero byte, as the C string it once was.
        return std::string(bytes.constData());
    }

    QtIniFile::QtIniFile() = default;

    QtIniFile::~QtIniFile() = default;

    void QtIniFile::LoadFile(const QString& path, const char* codecName, const IniFileConfig& config)
    {
        StringList lines;
        lines.LoadFromFile(path, codecName);
        const ConvertFunctor convert(codecName);
        ContDataSrc<QStringList, ConvertFunctor> source(lines, convert);
        Load(source, config);
    }
}
