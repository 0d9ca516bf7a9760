#pragma once
// Number formatting with Qt strings.
//
// Pure functions; any thread.

#include <QString>

namespace Utils
{
    // value scaled by powers of base with the matching prefix letter
    // ("KMGTP"), written with `decimals` digits after the point, put into
    // pattern as %1 (number) and %2 (prefix). A value below base is written
    // as a plain integer with an empty prefix. With base 1024, 1 decimal and
    // "%1%2": 512 gives "512", 1536 gives "1.5K", 1048576 gives "1.0M".
    // A base below 2 is fatal.
    QString PrefixFormat(long value, int base, int decimals, const QString& pattern);
}
