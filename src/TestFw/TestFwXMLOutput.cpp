/*
 * Writes the log step by step, with m_open as the stack of open element names: its depth gives the
 * indentation, and Pop takes the name of the closing tag from it. The launcher's events push and
 * pop in strict nesting, and each completing event checks that it closed the element it expected.
 * If the process stops midway, ExitHandler finishes the document from the same stack, so an
 * element that spans several lines must go through Push and Pop.
 */
#include "TestFw/TestFwXMLOutput.h"

#include "ESS/ErrorsSubsystem.h"
#include "TestFw/TestResult.h"
#include "Utils/XmlParser.h"

#include <cstdint>

namespace TestFw
{
    namespace
    {
        // Escapes a wide text and narrows it. Characters above 0x7F are
        // dropped like the bytes of a narrow text: cut to 8 bits they would
        // leave bytes that are not UTF-8, or markup (U+013C would become '<')
        // behind the escaping.
        std::string EscapeWide(const std::wstring& text)
        {
            std::wstring ascii;
            ascii.reserve(text.size());
            for (wchar_t c : text)
            {
                // The cast makes a negative character a large value: the byte 0xE9 arrives from
                // Escape as -23, lands far above 0x7F and is dropped.
                if (static_cast<std::uint32_t>(c) < 0x80) ascii.push_back(c);
            }
            const std::wstring escaped = Utils::EscapeXml(ascii, true);
            return std::string(escaped.begin(), escaped.end());
        }

        // Each byte widened as a signed value: bytes of 0x80 and above become
        // negative characters, which the escaping drops with the control
        // characters.
        std::string Escape(const std::string& text)
        {
            std::wstring wide;
            wide.reserve(text.size());
            for (char c : text) wide.push_back(static_cast<wchar_t>(static_cast<signed char>(c)));
            return EscapeWide(wide);
        }
    }

    // m_exitHandle is the last member, so m_open already exists when the handler is installed, and
    // the handle is destroyed before m_open is.
    TestFwXMLOutput::TestFwXMLOutput(std::ostream& stream)
        : m_stream(stream),
          m_exitHandle(Platform::SetExitHandle([this](const Platform::ExitInformation& info) { ExitHandler(info); }))
    {
    }

    TestFwXMLOutput::~TestFwXMLOutput() = default;

    void TestFwXMLOutput::LineEnd()
    {
        m_stream << std::endl;
    }

    void TestFwXMLOutput::Offset(std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) m_stream << '\t';
    }

    void TestFwXMLOutput::Push(const std::string& name)
    {
        Offset(m_open.size());
        m_stream << "<" << name << ">";
        LineEnd();
        m_open.push_back(name);
    }

    void TestFwXMLOutput::Push(const std::string& name, const std::string& attribute, const std::string& value)
    {
        Offset(m_open.size());
        m_stream << "<" << name << " " << attribute << "=\"" << value << "\">";
        LineEnd();
        m_open.push_back(name);
    }

    std::string TestFwXMLOutput::Pop()
    {
        if (m_open.empty()) return std::string();
        std::string name = m_open.back();
        m_open.pop_back();
        // The name is off the stack before the indentation is written, so the closing tag lines up
        // with the opening one: a TestSuite is opened with one tab, at depth 1, and closed with
        // one tab.
        Offset(m_open.size());
        m_stream << "</" << name << ">";
        LineEnd();
        return name;
    }

    void TestFwXMLOutput::PopAll()
    {
        while (!m_open.empty()) Pop();
        m_stream.flush();
    }

    void TestFwXMLOutput::RunStarted(TestLauncher&)
    {
        Push(g_testLog);
    }

    void TestFwXMLOutput::RunCompleted(TestLauncher&)
    {
        ESS_ASSERT(Pop() == g_testLog);
    }

    void TestFwXMLOutput::GroupStarted(ITestGroup& group)
    {
        Push(g_testSuite, "name", Escape(group.getName()));
    }

    void TestFwXMLOutput::GroupCompleted(ITestGroup&)
    {
        ESS_ASSERT(Pop() == g_testSuite);
    }

    void TestFwXMLOutput::TestStarted(ISingleTest& test)
    {
        Push(g_testCase, "name", Escape(test.getName()));
    }

    void TestFwXMLOutput::TestCompleted(ISingleTest&, const TestResult& result)
    {
        if (!result.IsOk())
        {
            Offset(m_open.size());
            // The escaping also matters inside CDATA: a closing bracket in the message becomes an
            // entity, so the message cannot end the section early.
            m_stream << "<FatalError file=\"\" line=\"0\">" << "<![CDATA[ " << Escape(result.ExceptionMsg())
                     << " ]]>" << "</FatalError>";
            LineEnd();
        }
        Offset(m_open.size());
        m_stream << "<TestingTime>" << result.TestingTime() << "</TestingTime>";
        LineEnd();
        ESS_ASSERT(Pop() == g_testCase);
    }

    void TestFwXMLOutput::ExitHandler(const Platform::ExitInformation& info)
    {
        if (info.m_stage != 1) return;
        // With nothing open, as before a run or after a finished one, the exit text is left out,
        // because an element outside the root would make the log malformed.
        if (!m_open.empty())
        {
            Offset(m_open.size());
            m_stream << "<FatalError>" << "<![CDATA[ " << EscapeWide(info.m_text) << " ]]>" << "</FatalError>";
            LineEnd();
        }
        PopAll();
    }
}
