#include "Utils/QtHelpers.h"

#include "ESS/ErrorsSubsystem.h"

namespace Utils
{
    QString PrefixFormat(long value, int base, int decimals, const QString& pattern)
    {
        ESS_ASSERT(base > 1);

        if (value < base)
        {
            return pattern.arg(QString::number(value)).arg(QString());
        }

        static const char c_prefixes[] = "KMGTP";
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
}
