/*
 * Formats a source location as text, such as "a.cpp:12 in f"; a null file gives empty text.
 */
#include "ESS/CppLocation.h"
#include "ESS/ErrorsSubsystem.h"

namespace ESS
{
    std::string CppLocation::ToString() const
    {
        if (file == nullptr)
        {
            return {};
        }
        std::string text = file;
        text += ':';
        text += std::to_string(line);
        text += " in ";
        // With a null function the text ends after "in ".
        if (function != nullptr)
        {
            text += function;
        }
        return text;
    }

    std::wstring CppLocation::ToStringW() const
    {
        return ToWide(ToString());
    }
}
