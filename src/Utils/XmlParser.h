#pragma once
// Utils::XmlParser: reads an XML document held in a wide string into a flat,
// read-only list of its elements in document order (a parent before its
// children). Each element is addressed by its dotted path from the root
// element ("config.item"), with its text and attributes and typed reads of
// both. Siblings of one name share a path; lookups find the first.
//
// A text that does not parse is not reported: the list holds what the XML
// library read of it, possibly nothing. Elements nested deeper than
// c_maxDepth, and every element after the paths have taken c_maxPathChars
// characters in all, are left out with one warning on the early debug log,
// so that the list stays proportionate to the text it came from. Nothing of
// the XML library's tree is kept.
//
// A plain value owned by its user; safe to read from several threads once
// built.
//
// Utils::EscapeXml: text turned into XML character data.

#include "ESS/ErrorsSubsystem.h"

#include <cstddef>
#include <string>
#include <vector>

namespace pugi
{
    class xml_node;
    class xml_attribute;
}

namespace PugiXML = pugi;

namespace Utils
{
    class XmlParser
    {
    public:
        class XmlParserException : public ESS::Exception { public: using ESS::Exception::Exception; };

        class Node
        {
        public:
            class Attribute
            {
            public:
                explicit Attribute(const PugiXML::xml_attribute& attr);

                const std::wstring& Name() const { return m_name; }
                const std::wstring& AsString() const { return m_value; }
                // Typed reads: a value that does not convert raises BadLexicalCast.
                long AsInt() const;
                unsigned long AsUInt() const;
                unsigned int AsUnsigned() const;
                double AsDouble() const;
                bool AsBool() const;

                // name="value" (the value as it is, not escaped).
                std::wstring ToString() const;

            private:
                std::wstring m_name;
                std::wstring m_value;
            };

            Node(const PugiXML::xml_node& node, const std::wstring& path);

            // The element's dotted path, not only its own name.
            const std::wstring& Name() const { return m_path; }
            // The first text or CDATA child; empty when there is none.
            const std::wstring& AsString() const { return m_text; }
            long AsInt() const;
            unsigned long AsUInt() const;
            double AsDouble() const;
            bool AsBool() const;

            std::vector<std::wstring> ListAttributes() const;
            bool AttrExists(const std::wstring& name) const;
            // The first attribute of that name; XmlParserException when none.
            const Attribute& operator[](const std::wstring& name) const;

            // A readable dump of the element (not XML: the tag is the path).
            std::wstring ToString() const;

        private:
            void FillAttributes(const PugiXML::xml_node& node);

            std::wstring m_path;
            std::wstring m_text;
            std::vector<Attribute> m_attributes;
        };

        // Parses the text up to its first NUL; never raises.
        explicit XmlParser(const std::wstring& text);

        std::vector<std::wstring> ListNodes() const;
        bool NodeExists(const std::wstring& path) const;
        // The first element with this path; XmlParserException when none.
        const Node& operator[](const std::wstring& path) const;
        std::wstring ToString() const;

        static constexpr std::size_t c_maxDepth = 512;
        static constexpr std::size_t c_maxPathChars = std::size_t(1) << 25;

    private:
        void FillNodes(const PugiXML::xml_node& node, const std::wstring& path, std::size_t depth);

        std::vector<Node> m_nodes;
        std::size_t m_pathChars = 0;
        // Set when the walk met elements beyond a bound.
        bool m_deepLeftOut = false;
        bool m_longLeftOut = false;
    };

    // Quotes, ampersands, apostrophes and angle brackets become entities; with
    // dropControlChars, characters below 32 other than CR and LF are dropped.
    std::wstring EscapeXml(const std::wstring& text, bool dropControlChars);
}
