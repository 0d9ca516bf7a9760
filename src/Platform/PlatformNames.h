#pragma once
// The names and locale settings of the machine and its user, as the platform
// layer reports them. On this platform they are fixed values, except the
// system locale's date and time formats.
//
// Any thread.

#include <QLocale>
#include <QString>

#include <string>

namespace Platform
{
    inline std::wstring GetComputerName() { return L"UNIX"; }

    // The flag is not used on this platform.
    inline std::wstring GetComputerUserName(bool) { return L"ZEVUser"; }

    inline std::wstring GetComputerDomain() { return std::wstring(); }

    inline int GetLanguageSystem() { return 1052; }
    inline int GetLanguageUser() { return 1052; }

    inline std::wstring GetLocaleCountry() { return L"ENU"; }

    // The date and time formats of the locale. On this platform the system's
    // formats are the locale's own: the Impl forms give the same answers.
    class SystemLocale : public QLocale
    {
    public:
        QString DateFormat(QLocale::FormatType format) const { return DateFormatImpl(format); }
        QString TimeFormat(QLocale::FormatType format) const { return TimeFormatImpl(format); }

        QString DateFormatImpl(QLocale::FormatType format) const { return dateFormat(format); }
        QString TimeFormatImpl(QLocale::FormatType format) const { return timeFormat(format); }
    };
}
