#pragma once
// ZevLogV2::LogDirections: the log root's ordered list of directions, each a
// unique name with a formatter and an output device. Every record is
// formatted and written by each direction in list order.
//
// Copies of a direction (and of a list) share one formatter and one device,
// which live as long as any list holds them. The root changes its list only
// through LogRoot::ChangeDirections, which hands the callback a copy; a list
// itself has no lock.

#include "ZevLogV2/ZevLogDirectionIntfV2.h"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace ZevLogV2
{
    class LogDirections
    {
    public:
        struct Direction
        {
            std::string name;
            boost::shared_ptr<IFormatter> formatter;
            boost::shared_ptr<IOutputDevice> device;

            // A name and both objects.
            bool Valid() const;

            // "id '<name>'; formatter <description>; device <description>",
            // a description being the object's class name followed, when its
            // Info is not empty, by " '<Info>'".
            std::wstring Info() const;
        };

        using List = std::vector<Direction>;

        // Appends a copy of dir. Fatal when dir is not valid ("dir.Valid()")
        // or its name is taken ("Dublicate direction: <name>").
        void Add(const Direction& dir);

        // Removes the direction of that name; false, and nothing changed,
        // when there is none.
        bool Remove(const std::string& name);

        void Clear();

        // The Info of every direction in list order, joined with "\n".
        std::wstring Info() const;

        // The direction of that name, or null.
        const Direction* Find(const std::string& name) const;

        List::const_iterator begin() const { return m_list.begin(); }
        List::const_iterator end() const { return m_list.end(); }
        std::size_t Size() const { return m_list.size(); }
        bool Empty() const { return m_list.empty(); }

    private:
        List m_list;
    };

    // The readable class name of obj after its last "::", followed by
    // " '<info>'" when info is not empty.
    std::wstring DescribeObject(const char* typeidName, const std::wstring& info);
}
