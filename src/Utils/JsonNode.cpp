/*
 * Turns JSON text into a tree of read-only nodes and answers path lookups, conversions and
 * printing from it. The constructors hold the parsed value behind one shared pointer, and
 * FillChildren then builds the subtrees depth first through the builder constructor, so the tree
 * is complete when the outermost constructor returns. Lookups go through Child, which resolves one
 * step of a path, and FindNode, which chains the steps. Conversions share ReturnAs, which raises
 * the error for a value of the wrong kind. Printing and listing walk the child lists recursively.
 */
#include "Utils/JsonNode.h"

#include "ESS/ErrorsSubsystem.h"
#include "Json/Reader.h"
#include "Json/Writer.h"
#include "Utils/DelayInit.h"
#include "Utils/JsonFixUtf16.h"
#include "Utils/LexicalCastV2.h"
#include "Utils/StringUtils.h"

#include <boost/any.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <typeinfo>

namespace
{
    // Paths start below the root, so this name is not a step of its own; it shows up only inside
    // the names of a root array's elements, as in "_ROOT_[0]".
    const wchar_t c_rootName[] = L"_ROOT_";
    // Must stay one character long: FindNode skips exactly one character after each step.
    const std::wstring c_nodeSeparator = L".";

    // Objects with more members than this are searched through an index
    // sorted by name; smaller ones one member after the other.
    constexpr std::size_t c_linearSearchMax = 8;

    // Serves narrow and wide text alike, since the characters tested are all ASCII. In UTF-8 the
    // bytes of a longer sequence are all above 0x7F, so none is mistaken for one of them. Other
    // control characters pass through unchanged.
    template<class TString>
    void AppendEscaped(TString& out, const TString& text)
    {
        for (const auto c : text)
        {
            // The character to write after the backslash; 0 means that c is copied as it is.
            char escape = 0;
            switch (c)
            {
            case '\\': escape = '\\'; break;
            case '\r': escape = 'r'; break;
            case '\n': escape = 'n'; break;
            case '\t': escape = 't'; break;
            case '"': escape = '"'; break;
            case '\b': escape = 'b'; break;
            case '\f': escape = 'f'; break;
            default: break;
            }
            if (escape != 0)
            {
                out += '\\';
                out += escape;
            }
            else
            {
                out += c;
            }
        }
    }

    // The index that an element name "<parent>[<index>]" stands for, exactly
    // as the name is written (decimal, no leading zeros); empty for any other
    // name.
    std::optional<std::size_t> ElementIndex(std::wstring_view name, const std::wstring& parent)
    {
        // The shortest match adds three characters to the parent's name: "list[2]" has 7 for a
        // parent "list" of 4. The length is tested first, which keeps the access behind the
        // parent's name in range.
        if (name.size() < parent.size() + 3 || name.compare(0, parent.size(), parent) != 0 ||
            name[parent.size()] != L'[' || name.back() != L']')
        {
            return std::nullopt;
        }
        // For "list[12]" and parent "list" this takes 8 - 4 - 2 = 2 characters from position 5:
        // "12".
        const std::wstring_view digits = name.substr(parent.size() + 1, name.size() - parent.size() - 2);
        // "[0]" passes but "[01]" does not, so each element answers to one spelling only.
        if (digits.size() > 1 && digits[0] == L'0') return std::nullopt;
        std::size_t index = 0;
        for (const wchar_t d : digits)
        {
            // The limit is tested before multiplying: with index at most (SIZE_MAX - 9) / 10,
            // index * 10 + 9 still fits.
            if (d < L'0' || d > L'9' || index > (SIZE_MAX - 9) / 10) return std::nullopt;
            index = index * 10 + static_cast<std::size_t>(d - L'0');
        }
        return index;
    }

    // The escape repair is installed at start-up in every program that
    // links the reading tree (registered here rather than in its own file,
    // which a static link would otherwise leave out).
    Utils::DelayInit::Functor g_initFixUtf16(Utils::InitJsonFixUtf16, 0);

    // Does not return, so callers may use a pointer or an optional right after the check that
    // calls this, without an else branch.
    [[noreturn]] void RaiseError(const ESS::CppLocation& location, const std::string& narrowMsg)
    {
        ESS::DoExceptionPayload<Utils::JsonNode::Error>(location, ESS::ToWide(narrowMsg), boost::any());
    }
}

namespace Utils
{
    // The children of one node, in the order of the text (elements by index).
    struct JsonNode::Children
    {
        // Filled by FillChildren and left alone afterwards: Child and operator[] hand out pointers
        // and references to these elements, which a later insertion could invalidate.
        std::vector<JsonNode> nodes;
        // Indexes into nodes sorted by name; only for larger objects.
        std::vector<std::uint32_t> byName;
    };

    JsonNode::JsonNode(const std::wstring& text)
        : m_ownName(c_rootName)
    {
        auto value = std::make_shared<Json::Value>();
        try
        {
            *value = Json::Read(text);
        }
        catch (const Json::ParseError& e)
        {
            // Has its own handler so that line and column reach the message. An Error thrown from
            // here is not caught by the handler below, which belongs to the same try block.
            RaiseError(ESS_HERE, fmt::format("JSON format is incorrect: {}; Line = {}; Column = {}", e.what(),
                                             e.Line(), e.Column()));
        }
        catch (const std::exception& e)
        {
            RaiseError(ESS_HERE, std::string("JSON format is incorrect: ") + e.what());
        }
        // A scalar root such as 5 parses but is refused here, so text that passes IsValidJson can
        // still raise Error in this constructor.
        if (!value->Is(Json::Type::Object) && !value->Is(Json::Type::Array))
        {
            RaiseError(ESS_HERE, "JSON data is incorrect: root element is not an object and is not an array.");
        }
        m_value = std::move(value);
        // Runs last, because the children take their pointers and names from m_value and
        // m_ownName.
        FillChildren();
    }

    // Unlike the parsing constructor this accepts a scalar too, which gives a single node without
    // children.
    JsonNode::JsonNode(const std::wstring& name, const Json::Value& value)
        : m_ownName(name), m_value(std::make_shared<Json::Value>(value))
    {
        FillChildren();
    }

    // memberName is a plain pointer and stays valid only because value shares the ownership of the
    // whole parsed value that holds the name. The call to FillChildren makes the construction
    // recursive, as deep as the value is nested.
    JsonNode::JsonNode(Private, const std::wstring* memberName, std::shared_ptr<const ArrayName> arrayName,
                       std::size_t index, std::shared_ptr<const Json::Value> value)
        : m_memberName(memberName), m_arrayName(std::move(arrayName)), m_index(index), m_value(std::move(value))
    {
        FillChildren();
    }

    std::wstring JsonNode::Name() const
    {
        if (m_memberName != nullptr) return *m_memberName;
        if (m_arrayName == nullptr) return m_ownName;
        // The indexes from the innermost array outwards, then the text.
        std::vector<std::size_t> indexes = {m_index};
        // For "m[0][1]" the node holds index 1 and its array's record holds index 0 with outer set
        // to the record of "m". The loop collects {1, 0}, stops at the record without outer, whose
        // plain text is "m", and the reversed list appends "[0]" and then "[1]".
        const ArrayName* array = m_arrayName.get();
        for (; array->outer != nullptr; array = array->outer.get()) indexes.push_back(array->index);
        std::wstring name = *array->plain;
        for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) name += L'[' + std::to_wstring(*it) + L']';
        return name;
    }

    // Makes the record that all elements of this array share. An array that is itself an element
    // links to its own array's record and adds only its index, so no text is copied; otherwise the
    // record ends the chain with a plain name.
    std::shared_ptr<const JsonNode::ArrayName> JsonNode::NameForElements() const
    {
        if (m_arrayName != nullptr) return std::make_shared<ArrayName>(ArrayName{nullptr, m_arrayName, m_index});
        // A member's name lives in the shared value: point into it.
        const auto plain = m_memberName != nullptr ? std::shared_ptr<const std::wstring>(m_value, m_memberName)
                                                   : std::make_shared<const std::wstring>(m_ownName);
        return std::make_shared<ArrayName>(ArrayName{plain, nullptr, 0});
    }

    // Every child points into this node's value through a pointer that
    // shares the ownership of the whole parsed value: nothing is copied.
    void JsonNode::FillChildren()
    {
        // The list is made only for a node that has children; scalars, the
        // most of a tree's nodes, need none.
        std::shared_ptr<Children> children;
        if (m_value->Is(Json::Type::Object))
        {
            const Json::Object& members = m_value->GetObject();
            // Leaving early keeps m_children null, which the other methods read as having no
            // children.
            if (members.empty()) return;
            children = std::make_shared<Children>();
            children->nodes.reserve(members.size());
            for (const Json::Member& m : members)
            {
                // Runs the builder constructor in place, which fills the member's own subtree
                // before the next member is added.
                children->nodes.emplace_back(Private(), &m.first, nullptr, 0,
                                             std::shared_ptr<const Json::Value>(m_value, &m.second));
            }
            // With 8 members byName stays empty and Child searches one by one; with 9 it is
            // filled. Child picks the search by that emptiness alone.
            if (members.size() > c_linearSearchMax)
            {
                children->byName.resize(members.size());
                for (std::uint32_t i = 0; i < children->byName.size(); ++i) children->byName[i] = i;
                const std::vector<JsonNode>& nodes = children->nodes;
                // Sorts indexes and leaves the nodes in text order for printing: members c, a, b
                // give byName 1, 2, 0. The comparison must stay the same as the one in Child, or
                // the binary search there misses names.
                std::sort(children->byName.begin(), children->byName.end(),
                          [&nodes](std::uint32_t a, std::uint32_t b) { return *nodes[a].m_memberName < *nodes[b].m_memberName; });
            }
        }
        else if (m_value->Is(Json::Type::Array))
        {
            const Json::Array& elements = m_value->GetArray();
            if (elements.empty()) return;
            // Made once, before the loop, so that a long array costs one name record and not one
            // per element.
            const std::shared_ptr<const ArrayName> arrayName = NameForElements();
            children = std::make_shared<Children>();
            children->nodes.reserve(elements.size());
            for (std::size_t i = 0; i < elements.size(); ++i)
            {
                children->nodes.emplace_back(Private(), nullptr, arrayName, i,
                                             std::shared_ptr<const Json::Value>(m_value, &elements[i]));
            }
        }
        else
        {
            return;
        }
        m_children = std::move(children);
    }

    // Resolves one step of a path. An element is matched by its full name, array name included, so
    // the third element of member "list" is reached as "list.list[2]"; "list[2]" directly below an
    // object is looked up as a member of that name.
    const JsonNode* JsonNode::Child(std::wstring_view name) const
    {
        if (m_children == nullptr) return nullptr;
        const std::vector<JsonNode>& nodes = m_children->nodes;
        if (IsArray())
        {
            const std::optional<std::size_t> index = ElementIndex(name, Name());
            return index && *index < nodes.size() ? &nodes[*index] : nullptr;
        }
        if (m_children->byName.empty())
        {
            const auto it = std::find_if(nodes.begin(), nodes.end(),
                                         [name](const JsonNode& n) { return *n.m_memberName == name; });
            return it != nodes.end() ? &*it : nullptr;
        }
        const std::vector<std::uint32_t>& byName = m_children->byName;
        // Finds the first name not less than the wanted one, which may be a different name: a
        // search for "b" among "a" and "c" lands on "c". Hence the comparison for equality before
        // the result is used.
        const auto it = std::lower_bound(byName.begin(), byName.end(), name,
                                         [&nodes](std::uint32_t i, std::wstring_view n) { return *nodes[i].m_memberName < n; });
        return it != byName.end() && *nodes[*it].m_memberName == name ? &nodes[*it] : nullptr;
    }

    // Walks down with plain pointers, which stay valid because this node holds the lists below it.
    // The path "a.b" gives the step "a", then "b". An empty path is one empty step, and "a." ends
    // with one.
    std::shared_ptr<const JsonNode> JsonNode::FindNode(const std::wstring& path) const
    {
        const JsonNode* parent = this;
        std::wstring_view rest(path);
        for (;;)
        {
            const std::size_t dot = rest.find(c_nodeSeparator);
            const JsonNode* child = parent->Child(rest.substr(0, dot));
            if (child == nullptr) return nullptr;
            if (dot == std::wstring_view::npos)
            {
                // The node lives in its parent's list of children: sharing
                // that list keeps it alive without the root.
                return std::shared_ptr<const JsonNode>(parent->m_children, child);
            }
            parent = child;
            rest.remove_prefix(dot + 1);
        }
    }

    bool JsonNode::NodeExists(const std::wstring& path) const
    {
        return FindNode(path) != nullptr;
    }

    const JsonNode& JsonNode::operator[](const std::wstring& path) const
    {
        // The shared pointer ends with this call, so the reference returned owns nothing: it is
        // valid only while this node, or another owner of the list, lives. Callers who need the
        // node for longer use FindNode.
        const std::shared_ptr<const JsonNode> node = FindNode(path);
        if (node == nullptr)
        {
            // The message holds the compact text of this whole node, so it can be as long as the
            // JSON itself.
            RaiseError(ESS_HERE, "Node \"" + WstringToUtf8(path) + "\" does not exist.\nParent node: " +
                                     WstringToUtf8(ToString()));
        }
        return *node;
    }

    const JsonNode& JsonNode::operator[](std::size_t index) const
    {
        if (!IsArray()) RaiseError(ESS_HERE, "Node \"" + WstringToUtf8(Name()) + "\" is not array.");
        // This also catches an empty array, whose m_children is null, before the list is read
        // below.
        if (index >= SubNodesCount())
        {
            RaiseError(ESS_HERE, fmt::format("Bad index {} for node \"{}\", size: {}", index, WstringToUtf8(Name()),
                                             SubNodesCount()));
        }
        return m_children->nodes[index];
    }

    // The converter returns an empty optional for a kind of value it does not take, and this turns
    // that into the Error. The type in the message is what typeid reports, so its spelling depends
    // on the compiler.
    template<class T, class TConvert>
    T JsonNode::ReturnAs(TConvert convert) const
    {
        std::optional<T> result = convert(*m_value);
        if (!result)
        {
            RaiseError(ESS_HERE, "Could not convert value of node '" + WstringToUtf8(Name()) + "' to " +
                                     typeid(T).name() + ".\n");
        }
        return std::move(*result);
    }

    std::wstring JsonNode::AsString() const
    {
        return ReturnAs<std::wstring>([](const Json::Value& v) -> std::optional<std::wstring> {
            switch (v.GetType())
            {
            case Json::Type::Bool: return v.GetBool() ? L"true" : L"false";
            case Json::Type::Int: return std::to_wstring(v.GetInt());
            case Json::Type::UInt: return std::to_wstring(v.GetUInt());
            // std::to_wstring would write six decimals whatever the value, so reals take another
            // way than integers.
            case Json::Type::Real: return LexicalCast<std::wstring>(v.GetReal());
            case Json::Type::String: return v.GetString();
            default: return std::nullopt;
            }
        });
    }

    // An unsigned value above the signed range comes out negative: 18446744073709551615 gives -1.
    // Reals are refused, not rounded.
    std::int64_t JsonNode::AsInt() const
    {
        return ReturnAs<std::int64_t>([](const Json::Value& v) -> std::optional<std::int64_t> {
            if (v.Is(Json::Type::Int)) return v.GetInt();
            if (v.Is(Json::Type::UInt)) return static_cast<std::int64_t>(v.GetUInt());
            return std::nullopt;
        });
    }

    // A negative value wraps around: -1 gives 18446744073709551615.
    std::uint64_t JsonNode::AsUInt() const
    {
        return ReturnAs<std::uint64_t>([](const Json::Value& v) -> std::optional<std::uint64_t> {
            if (v.Is(Json::Type::UInt)) return v.GetUInt();
            if (v.Is(Json::Type::Int)) return static_cast<std::uint64_t>(v.GetInt());
            return std::nullopt;
        });
    }

    // Integers beyond 2^53 may lose their last digits: 9007199254740993 becomes 9007199254740992.
    double JsonNode::AsDouble() const
    {
        return ReturnAs<double>([](const Json::Value& v) -> std::optional<double> {
            if (v.Is(Json::Type::Real)) return v.GetReal();
            if (v.Is(Json::Type::Int)) return static_cast<double>(v.GetInt());
            if (v.Is(Json::Type::UInt)) return static_cast<double>(v.GetUInt());
            return std::nullopt;
        });
    }

    // Nothing is interpreted: the numbers 0 and 1 and the string "true" raise Error.
    bool JsonNode::AsBool() const
    {
        return ReturnAs<bool>([](const Json::Value& v) -> std::optional<bool> {
            if (v.Is(Json::Type::Bool)) return v.GetBool();
            return std::nullopt;
        });
    }

    bool JsonNode::IsInteger() const
    {
        return m_value->Is(Json::Type::Int) || m_value->Is(Json::Type::UInt);
    }

    std::size_t JsonNode::SubNodesCount() const
    {
        return m_children != nullptr ? m_children->nodes.size() : 0;
    }

    std::wstring JsonNode::ToString() const
    {
        std::wstring out;
        NodeToString(out);
        return out;
    }

    void JsonNode::NodeToString(std::wstring& out) const
    {
        // Null is handled before the other scalars because AsString, which ValueToString calls for
        // them, raises Error on it.
        if (IsNull())
        {
            out += L"null";
            return;
        }
        if (!IsObject() && !IsArray())
        {
            ValueToString(out);
            return;
        }
        out += IsObject() ? L"{ " : L"[ ";
        if (m_children != nullptr)
        {
            for (const JsonNode& child : m_children->nodes)
            {
                if (IsObject())
                {
                    out += L'"';
                    // Children of an object have m_memberName set by FillChildren, so it is read
                    // here without a check.
                    AppendEscaped(out, *child.m_memberName);
                    out += L"\": ";
                }
                child.NodeToString(out);
                out += L", ";
            }
            // Drops the ", " after the last child: "[ 1, 2, " becomes "[ 1, 2" and then "[ 1, 2
            // ]". A null child list means there is nothing to drop, and the opening text alone
            // leads to "[ ]".
            out.resize(out.size() - 2);
            out += L' ';
        }
        out += IsObject() ? L'}' : L']';
    }

    void JsonNode::ValueToString(std::wstring& out) const
    {
        if (!IsString())
        {
            out += AsString();
            return;
        }
        out += L'"';
        AppendEscaped(out, m_value->GetString());
        out += L'"';
    }

    // Written from the parsed value and not from the nodes, so the layout is the writer's and a
    // null needs no special case here.
    std::wstring JsonNode::ToPrettyString() const
    {
        return Json::Write(*m_value, Json::PrettyPrint);
    }

    std::set<std::wstring> JsonNode::ListNodes() const
    {
        std::set<std::wstring> paths;
        ListNodesImpl(std::wstring(), paths);
        return paths;
    }

    // prefix is empty or ends with the separator. {"a":{"b":[1]}} gives "a", "a.b" and "a.b.b[0]",
    // the same form that FindNode takes.
    void JsonNode::ListNodesImpl(const std::wstring& prefix, std::set<std::wstring>& paths) const
    {
        if (m_children == nullptr) return;
        for (const JsonNode& child : m_children->nodes)
        {
            std::wstring path = prefix + child.Name();
            child.ListNodesImpl(path + c_nodeSeparator, paths);
            // Moved only now, after the recursion above has built its prefix from path.
            paths.insert(std::move(path));
        }
    }

    std::vector<std::pair<std::wstring, std::wstring>> JsonNode::NodePairs(const std::wstring& prefix) const
    {
        std::vector<std::pair<std::wstring, std::wstring>> pairs;
        NodePairsImpl(prefix, pairs);
        return pairs;
    }

    // Here prefix comes without a trailing separator: "cfg" over {"a":{"b":1}} gives the pair
    // "cfg.a.b", "1", and an empty prefix gives keys that start with ".". Empty objects and arrays
    // add no pair.
    void JsonNode::NodePairsImpl(const std::wstring& prefix,
                                 std::vector<std::pair<std::wstring, std::wstring>>& pairs) const
    {
        if (m_children == nullptr) return;
        for (const JsonNode& child : m_children->nodes)
        {
            std::wstring key = prefix + c_nodeSeparator + child.Name();
            if (child.IsObject() || child.IsArray()) child.NodePairsImpl(key, pairs);
            else pairs.emplace_back(std::move(key), child.AsString());
        }
    }

    bool JsonNode::operator==(const JsonNode& other) const
    {
        // Nodes that point at the same value are equal without walking it; otherwise the values
        // are compared in full.
        return m_value == other.m_value || *m_value == *other.m_value;
    }

    // Parses the whole text and throws the result away, so a caller who then builds a JsonNode
    // pays for parsing twice. Any exception counts as invalid, running out of memory included.
    bool JsonNode::IsValidJson(const std::wstring& text)
    {
        try
        {
            Json::Read(text);
            return true;
        }
        catch (...)
        {
            return false;
        }
    }

    std::string JsonNode::EscapeSpecialSymbols(const std::string& text)
    {
        std::string out;
        // Escaping never shortens text, so this is the least space needed; each escaped character
        // adds one more.
        out.reserve(text.size());
        AppendEscaped(out, text);
        return out;
    }

    std::wstring JsonNode::EscapeSpecialSymbols(const std::wstring& text)
    {
        std::wstring out;
        out.reserve(text.size());
        AppendEscaped(out, text);
        return out;
    }
}
