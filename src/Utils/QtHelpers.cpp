/*
 * Gathers stateless helpers around Qt: strings to and from standard ones, numbers to display text,
 * a file or JSON to bytes, and child objects to a listing. The narrow string directions use
 * different encodings: QStringToString writes a Cyrillic code page while StringToQString reads
 * UTF-8, so one does not undo the other for Cyrillic text.
 */
#include "Utils/QtHelpers.h"

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTypeName.h"
#include "Utils/StringUtils.h"

#include <QFile>
#include <QStringList>
#include <QTextCodec>

#include <typeinfo>

std::ostream& operator<<(std::ostream& stream, QString text)
{
    // Streams receive Windows-1251 bytes, not the DOS form.
    return stream << Utils::QStringToString(text, false);
}

namespace Utils
{
    std::string QStringToString(const QString& text, bool dosCyrillic)
    {
        QTextCodec* pCodec = QTextCodec::codecForName("Windows-1251");
        ESS_ASSERT(pCodec != 0);
        const QByteArray bytes = pCodec->fromUnicode(text);

        std::string result;
        result.reserve(size_t(bytes.size()));
        for (const char c : bytes)
        {
            // Unsigned, because a plain char may be signed and would then never reach 0xC0 in the
            // comparisons below.
            unsigned char byte = static_cast<unsigned char>(c);
            if (dosCyrillic)
            {
                // А..п to 0x80..0xAF, р..я to 0xE0..0xEF.
                if (byte >= 0xC0 && byte <= 0xEF)
                    byte -= 0x40;
                else if (byte >= 0xF0)
                    byte -= 0x10;
            }
            result.push_back(static_cast<char>(byte));
        }
        return result;
    }

    std::wstring QStringToWString(const QString& text)
    {
        std::wstring result;
        result.reserve(size_t(text.size()));
        for (const QChar c : text) result.push_back(wchar_t(c.unicode()));
        return result;
    }

    QString WStringToQString(const std::wstring& text)
    {
        static_assert(sizeof(wchar_t) == sizeof(uint), "wide characters are UCS-4");
        // The length is passed, so zero characters inside the text are kept.
        return QString::fromUcs4(reinterpret_cast<const uint*>(text.data()), int(text.size()));
    }

    QString StringToQString(const std::string& text)
    {
        return QString::fromUtf8(text.data(), int(text.size()));
    }

    bool QtLoadFile(QString path, QByteArray& content)
    {
        QFile file(path);
        // On failure content keeps what it held before.
        if (!file.open(QIODevice::ReadOnly)) return false;
        content = file.readAll();
        return true;
    }

    QString NumberFormat(long value)
    {
        QString digits = QString::number(value, 10);
        const bool negative = value < 0;
        // The loop below must count digits alone; with its sign, -123 would have four characters
        // and come out as "-'123".
        if (negative) digits.remove(0, 1);

        QString groups;
        while (digits.size() >= 4)
        {
            // Groups are taken from the right: 1234567 gives '567, then '234'567, and leaves 1 in
            // front.
            groups = QStringLiteral("'%1%2").arg(digits.right(3), groups);
            digits.chop(3);
        }
        return (negative ? QStringLiteral("-") : QString()) + digits + groups;
    }

    QString PrefixFormat(long value, int base, int decimals, const QString& pattern)
    {
        ESS_ASSERT(base > 1);

        // Negative values also end here and are written unscaled, with an empty prefix.
        if (value < base)
        {
            return pattern.arg(QString::number(value)).arg(QString());
        }

        static const char c_prefixes[] = "KMGTP";
        // With base 1000, the value 1500000 starts at K with divisor 1000; the quotient 1500 is
        // still at least 1000, so one step to M follows and the scaled value is 1.5. Index 4 is P,
        // the last prefix.
        int index = 0;
        long divisor = base;
        // value / divisor >= base means divisor * base <= value: no overflow.
        while (index < 4 && value / divisor >= base)
        {
            ++index;
            divisor *= base;
        }

        const double scaled = double(value) / double(divisor);
        return pattern.arg(QString::number(scaled, 'f', decimals)).arg(QChar(c_prefixes[index]));
    }

    QString ParentListChildren(QObject& parent, bool countOnly)
    {
        const QObjectList children = parent.children();
        if (children.isEmpty()) return QStringLiteral("no children");
        if (countOnly) return QStringLiteral("%1 children").arg(children.size());

        QStringList lines;
        for (int i = 0; i < children.size(); ++i)
        {
            const QObject& child = *children[i];
            // QObject is polymorphic, so typeid on the reference names the child's actual class.
            lines << QStringLiteral("%1: %2").arg(i).arg(
                         QString::fromStdString(Platform::FormatTypeidName(typeid(child).name())));
        }
        return lines.join(QLatin1Char('\n'));
    }

    QByteArray JsonToQArray(const JsonObject& json, JsonWriteFormatOption option)
    {
        return QByteArray::fromStdString(WstringToUtf8(json.ToString(option)));
    }
}
