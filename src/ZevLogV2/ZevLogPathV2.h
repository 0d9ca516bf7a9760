#pragma once
// ZevLogV2::Path: a node's own name and its full name, the dotted chain of
// names from the root node "R" down (R, R.App, R.App.Leg). A name is not
// empty and is made of the bytes 32 to 127 other than "."; any other name is
// fatal ("Bad log name '<name>' (<hex bytes>)").
//
// Immutable once made; shared by a node and its children's paths.

#include <boost/shared_ptr.hpp>

#include <string>

namespace ZevLogV2
{
    class Path
    {
    public:
        // parent is empty for the root node.
        Path(boost::shared_ptr<const Path> parent, const std::string& name);

        const std::string& Name() const { return m_name; }
        const std::string& FullName() const { return m_fullName; }
        const boost::shared_ptr<const Path>& Parent() const { return m_parent; }

        static bool IsValidName(const std::string& name);

    private:
        boost::shared_ptr<const Path> m_parent;
        std::string m_name;
        std::string m_fullName;
    };
}
