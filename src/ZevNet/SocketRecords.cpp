/*
 * Turns a Boost error code into wide text for error reports.
 */
#include "ZevNet/SocketRecords.h"

#include "Utils/StringUtils.h"

namespace ZevNet
{
    std::wstring ErrorText(const boost::system::error_code& ec)
    {
        return Utils::LocaleStringToUnicode(ec.message());
    }
}
