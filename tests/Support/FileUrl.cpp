/*
 * Joins "file:" to the path as Utils::UrlEncode codes it.
 */
#include "Support/FileUrl.h"

#include "Utils/UrlUtils.h"

namespace TestSupport
{
    std::string FileUrl(const std::string& absolutePath)
    {
        return "file:" + Utils::UrlEncode(absolutePath, false);
    }
}
