#pragma once
// Utils::JsonNode: the system's way of reading JSON. A wide text is parsed
// once into a tree of immutable nodes: the root is named "_ROOT_", a member
// of an object is named by its member name, an element of an array by its
// parent's name and its index ("list[2]", "_ROOT_[0]", "m[0][1]"). Nodes are
// found by "."-separated paths of names ("a.b.b[1]") or by index, and leaf
// values read as text, integers, reals and booleans. Every failure is a
// Utils::JsonNode::Error, reported to the exception hooks before it is thrown.
//
// Ownership: the caller owns the root, usually as a local object. All nodes
// share the one parsed value (each node points into it) and parents share
// their children, so memory stays proportional to the text, and a node handed
// out by FindNode stays valid, with its children, after the root is gone.
// Nothing changes after construction: any number of threads may read one
// tree at once.

#include "ESS/Exceptions.h"
#include "Json/Value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Utils
{
    class JsonNode
    {
        struct Children;
        struct Private
        {
            explicit Private() = default;
        };

    public:
        class Error : public ESS::Exception
        {
        public:
            using ESS::Exception::Exception;
        };

        // Parses text (whose root must be an object or an array) and builds
        // the whole tree. Untrusted text is safe: nesting deeper than 512
        // levels is refused as a format error.
        explicit JsonNode(const std::wstring& text);

        // A node with that name over a copy of value, with its children.
        JsonNode(const std::wstring& name, const Json::Value& value);

        // The descendant at path, or null when a step is missing. Each step
        // runs to the next "." (so a name holding "." cannot be reached); an
        // empty step names the member "".
        std::shared_ptr<const JsonNode> FindNode(const std::wstring& path) const;
        bool NodeExists(const std::wstring& path) const;

        // The descendant at path; raises Error when it is missing.
        const JsonNode& operator[](const std::wstring& path) const;

        // The element at index of an array node; raises Error when this is
        // no array or index is not below the count.
        const JsonNode& operator[](std::size_t index) const;

        // Conversions of this node's value; a value of another kind raises
        // Error "Could not convert value of node '<name>' to <type>.\n".
        // AsString: booleans "true"/"false", integers in decimal, reals as
        // LexicalCast writes them, strings as they are (null, objects and
        // arrays do not convert). AsInt and AsUInt reinterpret an integer of
        // the other signedness; AsDouble also takes integers; AsBool only
        // booleans.
        std::wstring AsString() const;
        std::int64_t AsInt() const;
        std::uint64_t AsUInt() const;
        double AsDouble() const;
        bool AsBool() const;

        bool IsNull() const { return m_value->Is(Json::Type::Null); }
        bool IsString() const { return m_value->Is(Json::Type::String); }
        bool IsBoolean() const { return m_value->Is(Json::Type::Bool); }
        bool IsReal() const { return m_value->Is(Json::Type::Real); }
        bool IsArray() const { return m_value->Is(Json::Type::Array); }
        bool IsObject() const { return m_value->Is(Json::Type::Object); }
        // A signed or an unsigned integer.
        bool IsInteger() const;

        // No children: every scalar, an empty object and an empty array.
        bool IsEmpty() const { return SubNodesCount() == 0; }
        std::size_t SubNodesCount() const;

        // "_ROOT_", a member's name, or an element's "<array's name>[<index>]".
        // Element names are made when asked for: stored, they would repeat
        // the array's name in every element and let a long name or deep
        // nesting multiply the memory that a text takes.
        std::wstring Name() const;

        // Compact one-line text for logs: { "a": 1, "b": "x" }, [ 1, 2 ],
        // "{ }", "[ ]"; strings escaped by EscapeSpecialSymbols.
        std::wstring ToString() const;

        // The value in the writer's pretty layout (Json::PrettyPrint).
        std::wstring ToPrettyString() const;

        // The path of every descendant. Paths repeat the names of their
        // ancestors, so the listing of deeply nested arrays grows with the
        // cube of their depth: not for text from outside.
        std::set<std::wstring> ListNodes() const;

        // (prefix + "." + path, AsString()) of every scalar descendant; a
        // null leaf raises the conversion error.
        std::vector<std::pair<std::wstring, std::wstring>> NodePairs(const std::wstring& prefix) const;

        // Equality of the values only (names are not compared).
        bool operator==(const JsonNode& other) const;
        bool operator!=(const JsonNode& other) const { return !(*this == other); }

        // True when the reader accepts text (scalar roots included); never
        // throws.
        static bool IsValidJson(const std::wstring& text);

        // Backslash, carriage return, line feed, tab, double quote, backspace
        // and form feed as a backslash and \, r, n, t, ", b, f; nothing else
        // changes.
        static std::string EscapeSpecialSymbols(const std::string& text);
        static std::wstring EscapeSpecialSymbols(const std::wstring& text);

        // The name of an array, shared by its elements: a plain name, or
        // element `index` of the array `outer`.
        struct ArrayName
        {
            std::shared_ptr<const std::wstring> plain;
            std::shared_ptr<const ArrayName> outer;
            std::size_t index = 0;
        };

        // For the tree builder only (Private cannot be named outside): a
        // member (memberName set) or an element (arrayName set).
        JsonNode(Private, const std::wstring* memberName, std::shared_ptr<const ArrayName> arrayName,
                 std::size_t index, std::shared_ptr<const Json::Value> value);

    private:
        void FillChildren();
        std::shared_ptr<const ArrayName> NameForElements() const;
        void ListNodesImpl(const std::wstring& prefix, std::set<std::wstring>& paths) const;
        const JsonNode* Child(std::wstring_view name) const;
        void NodeToString(std::wstring& out) const;
        void ValueToString(std::wstring& out) const;
        void NodePairsImpl(const std::wstring& prefix,
                           std::vector<std::pair<std::wstring, std::wstring>>& pairs) const;

        template<class T, class TConvert>
        T ReturnAs(TConvert convert) const;

        std::wstring m_ownName;                     // the root's name, or the name given with a value
        const std::wstring* m_memberName = nullptr; // a member's name, inside the shared value
        std::shared_ptr<const ArrayName> m_arrayName; // an element's array
        std::size_t m_index = 0;                    // an element's index
        std::shared_ptr<const Json::Value> m_value; // never null
        std::shared_ptr<const Children> m_children; // null when there are none
    };
}
