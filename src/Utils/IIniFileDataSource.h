#pragma once
// Utils::IIniFileDataSource: where an INI file takes its lines from, one
// narrow line (in the file's code page) at a time.
//
// Used by one thread while a file is loaded; the caller owns the source.

#include "Utils/IBasicInterface.h"

#include <string>

namespace Utils
{
    class IIniFileDataSource : public IBasicInterface
    {
    public:
        // No line left.
        virtual bool Eof() const = 0;
        // The next line; reading past the end is fatal.
        virtual std::string ReadNextLine() = 0;
    };
}
