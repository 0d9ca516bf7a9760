#pragma once
// A brand.ini of a given text in a folder of the test, loaded as the
// branding loads it (Windows-1251, sections allowed).

#include "Utils/IniFileConfig.h"
#include "Utils/QtIniFile.h"
#include "Utils/TempFolder.h"

#include <string>

namespace TestBrand
{
    class BrandIni
    {
    public:
        explicit BrandIni(const std::string& text)
        {
            m_path = m_dir.MakeFile("brand.ini", text).string();
            Utils::IniFileConfig config;
            config.m_allowSections = true;
            m_file.LoadFile(QString::fromStdString(m_path), "Windows-1251", config);
        }

        Utils::QtIniFile& File() { return m_file; }
        const std::string& Path() const { return m_path; }

    private:
        TestUtils::TempFolder m_dir;
        std::string m_path;
        Utils::QtIniFile m_file;
    };
}
