#pragma once
// Utils::IniFile: an INI file in memory: named sections of named items, read
// once from a line source with IniFileConfig settings, then only read. The
// file owns its sections, each section its items. Lines are narrow strings in
// the file's code page; converting values is the caller's business.
//
// Syntax: blanks are cut from every line; "//" comments to the end of the
// line, "/*" ... "*/" block comments nest and may span lines; markers between
// quote characters do not count. "[name]" opens a section, any other line is
// an item "name = value". Items before the first header (and every item of a
// file read without sections) land in the section "default".
//
// No lock: one thread loads and reads a file.

#include "ESS/ErrorsSubsystem.h"
#include "ESS/Exceptions.h"
#include "Utils/IIniFileDataSource.h"
#include "Utils/IniFileConfig.h"
#include "Utils/IniFileSection.h"
#include "Utils/IniFileUtils.h"
#include "Utils/ManagedList.h"

#include <cstddef>
#include <string>
#include <unordered_map>

namespace Utils
{
    class IniFile
    {
    public:
        // A section the caller requires is missing.
        class SectionNotFound : public ESS::Exception
        {
        public:
            using ESS::Exception::Exception;
        };

        // A line source over a container of lines; each line passes the
        // converter. Both are kept by reference and must outlive the source,
        // so temporaries are refused.
        template<class TCont, class TConvFunc>
        class ContDataSrc : public IIniFileDataSource
        {
        public:
            ContDataSrc(const TCont& lines, const TConvFunc& convert)
                : m_convert(convert), m_pos(lines.begin()), m_end(lines.end())
            {
            }
            ContDataSrc(TCont&&, const TConvFunc&) = delete;
            ContDataSrc(const TCont&, TConvFunc&&) = delete;

            bool Eof() const override
            {
                return m_pos == m_end;
            }

            std::string ReadNextLine() override
            {
                ESS_ASSERT(!Eof());
                std::string line = m_convert(*m_pos);
                ++m_pos;
                return line;
            }

        private:
            const TConvFunc& m_convert;
            typename TCont::const_iterator m_pos;
            typename TCont::const_iterator m_end;
        };

        IniFile();
        virtual ~IniFile();

        IniFile(const IniFile&) = delete;
        IniFile& operator=(const IniFile&) = delete;

        // Reads every line of the source into sections and items. Raises
        // IniFileParseError on the first bad line; the sections and items
        // before it stay.
        void Load(IIniFileDataSource& source, const IniFileConfig& config);

        std::size_t SectionCount() const;
        // The section at index, in the order of creation (fatal when out of
        // range).
        const IniFileSection& Section(std::size_t index) const;

        // The first section of that name (compared byte for byte), or null.
        const IniFileSection* SectionByName(const std::string& name) const;

        // Raises SectionNotFound "Section not found, name <name>".
        [[noreturn]] void ThrowSectionNotFound(const std::string& name) const;

        // The line without comments and outer blanks. commentDepth carries
        // the block-comment depth from line to line. A "*/" without an open
        // block comment sets error and gives an empty string.
        static std::string SimplifyLine(const std::string& line, const IniFileConfig& config,
                                        int& commentDepth, std::string& error);

    private:
        IniFileSection& CreateAndRegisterSection(const std::string& name, bool checkDuplicate);

        ManagedList<IniFileSection> m_sections;
        // The first section of each name, for look-ups and the duplicate
        // check in constant time.
        std::unordered_map<std::string, const IniFileSection*> m_firstByName;
    };
}
