/*
 * Flattens an XML text into a list of elements with their dotted paths, attributes and text, and
 * escapes text for XML output. The constructor parses with pugixml, then FillNodes walks the tree
 * depth first and copies what it needs into m_nodes, so the library's document can go when the
 * constructor ends. Look-ups are linear searches over these copies, and numbers are converted from
 * the stored text when asked for. Limits on depth and total path length cut the walk short and are
 * reported in the debug log.
 */
#include "Utils/XmlParser.h"

#include "Utils/DebugLogFile.h"
#include "Utils/LexicalCastV2.h"
#include "Utils/StringUtils.h"

#include <fmt/xchar.h>

#include <pugixml.hpp>

#include <cstdint>
#include <cwchar>

#define XML_LOCATION(line) ::ESS::CppLocation(__FILE__, BOOST_CURRENT_FUNCTION, (line))

namespace
{
    // The library's default options: CDATA, character and entity references,
    // end-of-line normalisation, white space in attribute values as spaces.
    constexpr unsigned c_parseOptions = 116;

    // A starting capacity, not a limit: the vectors grow past it, and shrink_to_fit asks for the
    // spare room back.
    constexpr std::size_t c_reservedItems = 100;

    using Exception = Utils::XmlParser::XmlParserException;

    // Marked noreturn because both operator[] functions end with this call and have no reference
    // to return after it.
    [[noreturn]] void RaiseXml(const std::string& message, const ESS::CppLocation& location)
    {
        ESS::DoExceptionPayload<Exception>(location, ESS::ToWide(message), boost::any());
    }

    // The searched name in a message: each character cut to its low 8 bits.
    std::string LowBytes(const std::wstring& text)
    {
        std::string out;
        out.reserve(text.size());
        for (const wchar_t c : text)
        {
            out += static_cast<char>(c);
        }
        return out;
    }

    // The library hands out names and values as UTF-8 here, even though it was given wide text.
    std::wstring Wide(const char* utf8)
    {
        return Utils::Utf8ToWstring(utf8);
    }
}

namespace Utils
{
    XmlParser::Node::Attribute::Attribute(const PugiXML::xml_attribute& attr)
        : m_name(Wide(attr.name())), m_value(Wide(attr.as_string("")))
    {
    }

    long XmlParser::Node::Attribute::AsInt() const { return LexicalCast<long>(m_value); }
    unsigned long XmlParser::Node::Attribute::AsUInt() const { return LexicalCast<unsigned long>(m_value); }
    unsigned int XmlParser::Node::Attribute::AsUnsigned() const { return LexicalCast<unsigned int>(m_value); }
    double XmlParser::Node::Attribute::AsDouble() const { return LexicalCast<double>(m_value); }
    bool XmlParser::Node::Attribute::AsBool() const { return LexicalCast<bool>(m_value); }

    std::wstring XmlParser::Node::Attribute::ToString() const
    {
        return m_name + L"=\"" + m_value + L"\"";
    }

    // ---------------------------------------------------------------------

    XmlParser::Node::Node(const PugiXML::xml_node& node, const std::wstring& path)
        : m_path(path), m_text(Wide(node.text().get()))
    {
        FillAttributes(node);
    }

    void XmlParser::Node::FillAttributes(const PugiXML::xml_node& node)
    {
        m_attributes.reserve(c_reservedItems);
        for (const PugiXML::xml_attribute& attr : node.attributes())
        {
            m_attributes.emplace_back(attr);
        }
        m_attributes.shrink_to_fit();
    }

    // m_text comes from the element's first text or CDATA child: an element holding 5, then a
    // child element, then 7 converts as 5.
    long XmlParser::Node::AsInt() const { return LexicalCast<long>(m_text); }
    unsigned long XmlParser::Node::AsUInt() const { return LexicalCast<unsigned long>(m_text); }
    double XmlParser::Node::AsDouble() const { return LexicalCast<double>(m_text); }
    bool XmlParser::Node::AsBool() const { return LexicalCast<bool>(m_text); }

    std::vector<std::wstring> XmlParser::Node::ListAttributes() const
    {
        std::vector<std::wstring> names;
        names.reserve(m_attributes.size());
        for (const Attribute& attr : m_attributes)
        {
            names.push_back(attr.Name());
        }
        return names;
    }

    bool XmlParser::Node::AttrExists(const std::wstring& name) const
    {
        for (const Attribute& attr : m_attributes)
        {
            if (attr.Name() == name)
            {
                return true;
            }
        }
        return false;
    }

    // Among attributes of the same name the first in document order is returned. The reference
    // points into m_attributes and must not outlive this node.
    const XmlParser::Node::Attribute& XmlParser::Node::operator[](const std::wstring& name) const
    {
        for (const Attribute& attr : m_attributes)
        {
            if (attr.Name() == name)
            {
                return attr;
            }
        }
        RaiseXml("Attribute " + LowBytes(name) + " does not exist.", XML_LOCATION(150));
    }

    std::wstring XmlParser::Node::ToString() const
    {
        std::wstring out = L"<" + m_path;
        for (const Attribute& attr : m_attributes)
        {
            out += L"\n\t\t" + attr.ToString();
        }
        if (m_text.empty())
        {
            out += L"/>";
        }
        else
        {
            out += L">\n\t" + m_text + L"\n</" + m_path + L">";
        }
        return out;
    }

    // ---------------------------------------------------------------------

    XmlParser::XmlParser(const std::wstring& text)
    {
        // The library reads wide text up to its first NUL. Its result is not
        // looked at: a text that does not parse leaves what was read of it.
        const std::size_t length = std::wcslen(text.c_str());
        PugiXML::xml_document doc;
        // load_buffer takes its size in bytes, so with a two-byte wchar_t 10 characters are passed
        // as 20.
        doc.load_buffer(text.c_str(), length * sizeof(wchar_t), c_parseOptions, PugiXML::encoding_wchar);
        m_nodes.reserve(c_reservedItems);
        FillNodes(doc, std::wstring(), 0);
        m_nodes.shrink_to_fit();
        if (m_deepLeftOut || m_longLeftOut)
        {
            DebugLogFile::Write(fmt::format(L"XmlParser: elements left out; nested deeper than {} levels: {}, "
                                            L"paths beyond {} characters: {}",
                                            c_maxDepth, m_deepLeftOut, c_maxPathChars, m_longLeftOut),
                                true);
        }
    }

    // The recursion is bounded by c_maxDepth; the paths are built from the
    // parent's, which gives the library's dotted path without walking up the
    // tree for every element.
    void XmlParser::FillNodes(const PugiXML::xml_node& node, const std::wstring& path, std::size_t depth)
    {
        for (const PugiXML::xml_node& child : node.children())
        {
            // A nested call may have hit the path limit; checking here makes the outer levels stop
            // too, so the whole walk ends.
            if (m_longLeftOut)
            {
                return;
            }
            const char* name = child.name();
            // Text and CDATA children have no name and are not elements of their own.
            if (*name == '\0')
            {
                continue;
            }
            // Top elements have depth 0, so c_maxDepth levels are kept. Unlike the path limit,
            // this one lets the walk go on in the rest of the tree.
            if (depth >= c_maxDepth)
            {
                m_deepLeftOut = true;
                continue;
            }
            const std::wstring childPath = path.empty() ? Wide(name) : path + L"." + Wide(name);
            // The limit is on the sum of the paths, because repeated parent prefixes make it grow
            // fast in deep trees: nested a, b and c give a, a.b and a.b.c, or 1 + 3 + 5 = 9. A sum
            // equal to the limit is accepted.
            m_pathChars += childPath.size();
            if (m_pathChars > c_maxPathChars)
            {
                m_longLeftOut = true;
                return;
            }
            // Added before its children, so m_nodes is in document order. The recursion gets the
            // local childPath, because a reference into m_nodes could dangle when the vector
            // grows.
            m_nodes.emplace_back(child, childPath);
            FillNodes(child, childPath, depth + 1);
        }
    }

    // Siblings of the same name share a path, so a path can appear here more than once.
    std::vector<std::wstring> XmlParser::ListNodes() const
    {
        std::vector<std::wstring> paths;
        paths.reserve(m_nodes.size());
        for (const Node& node : m_nodes)
        {
            paths.push_back(node.Name());
        }
        return paths;
    }

    bool XmlParser::NodeExists(const std::wstring& path) const
    {
        for (const Node& node : m_nodes)
        {
            if (node.Name() == path)
            {
                return true;
            }
        }
        return false;
    }

    // For a repeated path the first element in document order is returned; the later ones cannot
    // be reached this way.
    const XmlParser::Node& XmlParser::operator[](const std::wstring& path) const
    {
        for (const Node& node : m_nodes)
        {
            if (node.Name() == path)
            {
                return node;
            }
        }
        RaiseXml("Node " + LowBytes(path) + " does not exist.", XML_LOCATION(219));
    }

    std::wstring XmlParser::ToString() const
    {
        std::wstring out;
        for (const Node& node : m_nodes)
        {
            out += node.ToString() + L"\n";
        }
        return out;
    }

    // Works in one pass over the input, so an ampersand written by a replacement is not escaped
    // again.
    std::wstring EscapeXml(const std::wstring& text, bool dropControlChars)
    {
        std::wstring out;
        out.reserve(text.size());
        for (const wchar_t c : text)
        {
            switch (c)
            {
            case L'"': out += L"&quot;"; break;
            case L'&': out += L"&amp;"; break;
            case L'\'': out += L"&apos;"; break;
            case L'<': out += L"&lt;"; break;
            case L'>': out += L"&gt;"; break;
            default:
                // Signed on purpose: codes that read as negative count as
                // control characters too.
                if (dropControlChars && static_cast<std::int32_t>(c) < 32 && c != L'\r' && c != L'\n')
                {
                    // Leaves the switch without appending: with dropControlChars a tab (9)
                    // vanishes, while line feed (10), carriage return (13) and a blank (32) stay.
                    break;
                }
                out += c;
            }
        }
        return out;
    }
}
