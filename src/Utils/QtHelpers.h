#pragma once
// Small helpers around Qt Core: moves of text between QString and standard
// strings, whole-file reads, number formatting ("1'234'567", "1.5K") and a
// listing of an object's children, and JSON objects as UTF-8 bytes.
//
// Pure functions of their arguments; any thread.

#include "Utils/SimpleJson.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <ostream>
#include <string>

// Writes the text as Windows-1251 bytes (QStringToString(text, false)).
std::ostream& operator<<(std::ostream& stream, QString text);

namespace Utils
{
    // The text in Windows-1251, one byte per character (characters without a
    // byte there become the codec's replacement byte). With dosCyrillic the
    // Cyrillic letters are recoded to DOS code page 866 (Ё and ё stay).
    std::string QStringToString(const QString& text, bool dosCyrillic);

    // One element per UTF-16 code unit: surrogate pairs stay two elements.
    std::wstring QStringToWString(const QString& text);

    // Each element taken as one UCS-4 code point.
    QString WStringToQString(const std::wstring& text);

    // All bytes of text decoded as UTF-8.
    QString StringToQString(const std::string& text);

    // The whole file into content; false, with content untouched, when the
    // file cannot be opened for reading.
    bool QtLoadFile(QString path, QByteArray& content);

    // Decimal text with an apostrophe between groups of three digits:
    // 1234567 gives "1'234'567", -1234 gives "-1'234".
    QString NumberFormat(long value);

    // value scaled by powers of base with the matching prefix letter
    // ("KMGTP"), written with `decimals` digits after the point, put into
    // pattern as %1 (number) and %2 (prefix). A value below base is written
    // as a plain integer with an empty prefix. With base 1024, 1 decimal and
    // "%1%2": 512 gives "512", 1536 gives "1.5K", 1048576 gives "1.0M".
    // A base below 2 is fatal.
    QString PrefixFormat(long value, int base, int decimals, const QString& pattern);

    // countOnly: "no children" or "<n> children"; otherwise one line
    // "<index>: <type name>" per direct child, joined by "\n" ("no children"
    // when there are none).
    QString ParentListChildren(QObject& parent, bool countOnly);

    // The object's JSON text in the given layout, as UTF-8 bytes.
    QByteArray JsonToQArray(const JsonObject& json, JsonWriteFormatOption option);
}
