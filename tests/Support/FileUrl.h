#pragma once
// TestSupport::FileUrl: the URL of a local file for a launcher's argument
// template. The template is split at every space, so a path of the checkout
// (which may hold spaces) goes in as a URL with its path percent-coded. The
// form "file:/path", without "//", because "//" starts a comment in
// config.ini. A pure function.

#include <string>

namespace TestSupport
{
    std::string FileUrl(const std::string& absolutePath);
}
