#pragma once
// The text formatters of the log directions.
//  - CSV (files): "09:05:03.007 01/02|main [4711]| [R.App] | [Info] |Hello",
//    one line per record; every further line of a multi-line text starts
//    with four empty columns. Header "time|thread|path|tag|data".
//  - Quick (console, UDP): "09:05:03.007 01/02 [R.App             ] [Info    ] Hello",
//    the text unchanged. No header.
// Both are read-only once made; the log root calls them under its lock.

#include "ZevLogV2/ZevLogDirectionIntfV2.h"

#include <boost/shared_ptr.hpp>

namespace ZevLogV2
{
    boost::shared_ptr<IFormatter> CreateCsvFormatter();
    boost::shared_ptr<IFormatter> CreateQuickFormatter();
}
