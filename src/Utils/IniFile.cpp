#include "Utils/IniFile.h"

#include "Utils/IniFileUtils.h"
#include "Utils/StringUtils.h"

#include <boost/any.hpp>

#include <memory>

namespace
{
    // Where items go that no section header precedes.
    const char* const c_defaultSectionName = "default";

    // True when marker occupies text from pos on; an empty marker matches
    // everywhere. A plain loop: markers are a character or two, and this
    // runs three times at every character of every line.
    bool MarkerAt(const std::string& text, std::size_t pos, const std::string& marker)
    {
        if (marker.size() > text.size() - pos)
        {
            return false;
        }
        for (std::size_t i = 0; i < marker.size(); ++i)
        {
            if (text[pos + i] != marker[i])
            {
                return false;
            }
        }
        return true;
    }
}

namespace Utils
{
    IniFile::IniFile()
        : m_sections(true, false)
    {
    }

    IniFile::~IniFile() = default;

    void IniFile::Load(IIniFileDataSource& source, const IniFileConfig& config)
    {
        int commentDepth = 0;
        IniFileSection* pCurrent = nullptr;
        for (int lineIndex = 0; !source.Eof(); ++lineIndex)
        {
            const std::string rawLine = source.ReadNextLine();
            std::string error;
            const std::string line = SimplifyLine(rawLine, config, commentDepth, error);
            if (!error.empty())
            {
                IniFileUtils::ThrowParseError(error, lineIndex, rawLine);
            }
            if (line.empty())
            {
                continue;
            }

            if (line.front() == '[')
            {
                if (!config.m_allowSections)
                {
                    IniFileUtils::ThrowParseError("Sections not allowed", lineIndex, rawLine);
                }
                if (line.back() != ']')
                {
                    IniFileUtils::ThrowParseError("Bad section syntax", lineIndex, rawLine);
                }
                pCurrent = &CreateAndRegisterSection(line.substr(1, line.size() - 2),
                                                     !config.m_allowDuplicateSections);
                continue;
            }

            if (pCurrent == nullptr)
            {
                pCurrent = &CreateAndRegisterSection(c_defaultSectionName, true);
            }
            pCurrent->AddItem(std::make_unique<IniFileItem>(line, lineIndex, config.m_quoteChar),
                              !config.m_allowDuplicateItems);
        }

        // A file of blank and comment lines (or none) still has its one
        // section. A block comment left open at the end is no error.
        if (pCurrent == nullptr)
        {
            CreateAndRegisterSection(c_defaultSectionName, true);
        }
    }

    std::size_t IniFile::SectionCount() const
    {
        return m_sections.Size();
    }

    const IniFileSection& IniFile::Section(std::size_t index) const
    {
        return *m_sections[index];
    }

    const IniFileSection* IniFile::SectionByName(const std::string& name) const
    {
        const auto found = m_firstByName.find(name);
        return found == m_firstByName.end() ? nullptr : found->second;
    }

    void IniFile::ThrowSectionNotFound(const std::string& name) const
    {
        ESS_THROW_PAYLOAD(SectionNotFound, ESS::ToWide("Section not found, name " + name), boost::any());
    }

    std::string IniFile::SimplifyLine(const std::string& line, const IniFileConfig& config,
                                      int& commentDepth, std::string& error)
    {
        // The appended space lets a closing marker at the very end of the
        // line be recognised: a marker counts on the character after it.
        const std::string text = TrimBlanks(line) + ' ';
        const std::string& closing = config.m_blockCommentEnd;
        std::string out;
        bool quoted = false;
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            // A closing marker is judged by the quotes around its own
            // characters, before the character after it is counted: "*/"
            // just before a closing quote is quoted text, and "*/" just
            // before an opening quote still closes the comment.
            const bool closingQuoted = quoted;
            if (text[i] == config.m_quoteChar)
            {
                quoted = !quoted;
            }
            if (!quoted && MarkerAt(text, i, config.m_blockCommentBegin))
            {
                ++commentDepth;
            }
            if (!closingQuoted && i >= closing.size() && MarkerAt(text, i - closing.size(), closing))
            {
                if (commentDepth <= 0)
                {
                    error = "Can't close global comment";
                    return std::string();
                }
                --commentDepth;
            }
            if (!quoted && MarkerAt(text, i, config.m_lineComment))
            {
                break;
            }
            if (commentDepth <= 0)
            {
                out += text[i];
            }
        }
        return TrimBlanks(out);
    }

    IniFileSection& IniFile::CreateAndRegisterSection(const std::string& name, bool checkDuplicate)
    {
        if (checkDuplicate && SectionByName(name) != nullptr)
        {
            IniFileUtils::ThrowParseError("Duplicate section, name " + name, -1, "");
        }
        auto pSection = std::make_unique<IniFileSection>(name);
        IniFileSection& section = *pSection;
        m_sections.Add(pSection.release());
        m_firstByName.try_emplace(name, &section);
        return section;
    }
}
