// Utils::Path: the URL forms "qrc:///" and "file://" become the plain forms
// Qt's file classes open; everything else stays as given.

#include "Utils/Path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    // Builds a Path from each given text and compares the stored path and the resource flag with a
    // table, then checks equality between Path objects. A URL prefix counts only in lower case and
    // at the very start of the text.
    TEST(Path, NormalisesResourceAndFileUrls)
    {
        struct Case
        {
            std::string given;
            std::string path;
            bool resource;
        };
        const std::vector<Case> cases = {
            {"qrc:///a", ":/a", true},
            {"qrc:///icons/a.png", ":/icons/a.png", true},
            {"QRC:///a", "QRC:///a", false},
            {"Qrc:///a", "Qrc:///a", false},
            {"qrc:///a/qrc:///b", ":/a/:/b", true},
            {"x/qrc:///b", "x/qrc:///b", false},
            {":/a", ":/a", true},
            {"file:///tmp/x", "/tmp/x", false},
            {"file:///opt/app/data%20dir", "/opt/app/data dir", false},
            {"FILE:///tmp/x", "FILE:///tmp/x", false},
            {"data/file:///x", "data/file:///x", false},
            {"/var/x", "/var/x", false},
            {"data/x", "data/x", false},
            {"", "", false},
            {"/tmp/\xD0\x96", "/tmp/\xD0\x96", false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.given);
            const Utils::Path path{boost::filesystem::path(c.given)};
            EXPECT_EQ(path.GetPath().string(), c.path);
            EXPECT_EQ(path.IsResource(), c.resource);
            // Building a Path from the plain form must give an equal object, so normalising a
            // second time changes nothing.
            EXPECT_TRUE(path == Utils::Path(boost::filesystem::path(c.path)));
        }
        EXPECT_FALSE(Utils::Path(boost::filesystem::path("/a")) == Utils::Path(boost::filesystem::path("/b")));
    }
}
