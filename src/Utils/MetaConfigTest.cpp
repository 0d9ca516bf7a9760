/*
 * Runs two passes over the configuration classes. The first parses four lines, loads them into a
 * description whose fields come from a base and a derived class, then lists and saves them. The
 * second feeds accepted and rejected line sets to one configuration and turns each exception into
 * a status to compare. A failed check throws out of RunTest, so the checks after it do not run.
 */
#include "Utils/MetaConfig.h"
#include "Utils/StringList.h"
#include "Utils/TutAssert.h"

#include <iostream>

namespace Utils
{
    namespace
    {
        StringList Lines(std::initializer_list<const char*> lines)
        {
            StringList list;
            for (const char* line : lines) list.append(QString::fromUtf8(line));
            return list;
        }

        // A test description that declares its fields on first use.
        class TestBasic
        {
        public:
            TestBasic() : m_config(true) {}
            virtual ~TestBasic() = default;

            MetaConfig& Config()
            {
                // AddFields is virtual and cannot run from the constructor: there the call would
                // stop at TestBasic's version and DropPackets would stay undeclared. The flag
                // keeps later calls from adding fields after Complete, which is fatal.
                if (!m_completed)
                {
                    AddFields(m_config);
                    m_config.Complete();
                    m_completed = true;
                }
                return m_config;
            }

            QString TestName;
            QString LogFileName;
            int TimeToRunMs = 0;

        protected:
            virtual void AddFields(MetaConfig& config)
            {
                config.Add(TestName, "TestName", "Test name, formal");
                config.Add(TimeToRunMs, "TimeToRunMs", "Time to run in ms");
                config.Add(LogFileName, "LogFileName", "");
            }

        private:
            MetaConfig m_config;
            bool m_completed = false;
        };

        class TestLapd : public TestBasic
        {
        public:
            bool DropPackets = false;

        private:
            void AddFields(MetaConfig& config) override
            {
                // The base fields go in first, so DropPackets is listed and saved last, after
                // LogFileName.
                TestBasic::AddFields(config);
                config.Add(DropPackets, "DropPackets", "Enable drop L2 packets");
            }
        };

        void ExecTest(bool quiet)
        {
            // LogFileNAME differs in case from the declared LogFileName and still finds it,
            // because the configuration ignores case; its empty value is accepted for a text
            // field.
            const StringList lines =
                Lines({"TestName = TestLapd  // comment...", "TimeToRunMs = 100", "DropPackets = true", "LogFileNAME ="});
            MetaConfigLoader loader(lines, true);
            TUT_ASSERT(loader.NameAt(0) == "TestName");
            // The text is part of the condition so that the thrown exception carries it.
            if (loader.Pairs().at(0).value != "TestLapd") TUT_ASSERT(0 && "Bad test type");

            TestLapd test;
            test.Config().LoadFrom(MetaConfigLoader(lines, true));
            TUT_ASSERT(test.TestName == "TestLapd");
            TUT_ASSERT(test.DropPackets);
            if (!quiet) std::cout << test.Config().ListAllFields().toStdString() << "\n\n";
            StringList saved;
            test.Config().SaveTo(saved);
            if (!quiet)
            {
                for (const QString& line : saved) std::cout << line.toStdString();
                std::cout.flush();
            }
        }

        // The parser's verdict on line sets, one after another on the same
        // fields.
        class SyntaxTestClass : public MetaConfig
        {
        public:
            enum Status
            {
                NoErrSt = 0,
                SyntaxErrSt = 1,
                DuplicateNameSt = 2,
                BadConversionSt = 3,
                UnknownFieldNameSt = 4,
            };

            SyntaxTestClass() : MetaConfig(true)
            {
                Add(m_optBool, "optBool", "");
                Add(m_optInt, "optInt", "");
                Add(m_optQString, "optQString", "");
                Complete();
                RunCases();
            }

            int ConfigOk(const StringList& lines)
            {
                try
                {
                    // Parsing finishes before LoadFrom starts, so a syntax error or a duplicate
                    // leaves the fields untouched, while a bad conversion or an unknown name keeps
                    // the pairs assigned before it.
                    LoadFrom(MetaConfigLoader(lines, true));
                    return NoErrSt;
                }
                catch (const MetaConfigLoader::SyntaxError&)
                {
                    return SyntaxErrSt;
                }
                catch (const MetaConfigLoader::DuplicateName&)
                {
                    return DuplicateNameSt;
                }
                catch (const MetaConfig::BadConversion&)
                {
                    return BadConversionSt;
                }
                catch (const MetaConfig::UnknownFieldName&)
                {
                    return UnknownFieldNameSt;
                }
            }

        private:
            void RunCases()
            {
                // The pieces join to "true" because nothing is put between them.
                const StringList configOk1 = Lines({"optBool = t\\", "rue", "optInt = 1"});
                // The comment is cut before the final backslash is looked for, so the second line
                // still continues the value.
                const StringList configOk2 = Lines({"optQString = begin \\", "\\ //comment", "text \\", "end"});
                // The second line has "=", so it starts its own pair despite the backslash above,
                // and optBool gets just "1".
                const StringList configOk3 = Lines({"optBool = 1 \\", "optQString = text"});
                // The last backslash has no line after it, which is accepted; the values come out
                // as true, 100 and text.
                const StringList configOk4 =
                    Lines({"optBool = \\", "true\\", "optInt = 100\\", "optQString = text\\"});
                const StringList configOk5 = Lines({"optQString = \"begin \t\"\\", "\"text \"\\", "end"});
                // The first line has no final backslash, so the lone backslash below it continues
                // nothing and, without "=", is an error.
                const StringList configWr1 = Lines({"optQString = begin ", "\\", "text \\", "end"});
                // The value ends with "text ", which leaves optBool as a line without "=".
                const StringList configWr2 = Lines({"optQString = some \\", "text ", "optBool"});
                const StringList configWr3 = Lines({"optQString = text", "optQString = text2", "optBool = T"});
                const StringList configWr4 = Lines({"optInt = text"});
                const StringList configWr5 = Lines({"optQString = text", "_unknownOpt_ = text2"});

                TUT_ASSERT(ConfigOk(configOk1) == NoErrSt);
                TUT_ASSERT(ConfigOk(configOk2) == NoErrSt);
                TUT_ASSERT(ConfigOk(configOk3) == NoErrSt);
                TUT_ASSERT(ConfigOk(configOk4) == NoErrSt);
                TUT_ASSERT(m_optBool);
                // The cases share their fields, so this 100 has replaced the 1 from configOk1.
                TUT_ASSERT(m_optInt == 100);
                TUT_ASSERT(m_optQString == "text");
                TUT_ASSERT(ConfigOk(configOk5) == NoErrSt);
                TUT_ASSERT(ConfigOk(configWr1) == SyntaxErrSt);
                TUT_ASSERT(ConfigOk(configWr2) == SyntaxErrSt);
                TUT_ASSERT(ConfigOk(configWr3) == DuplicateNameSt);
                TUT_ASSERT(ConfigOk(configWr4) == BadConversionSt);
                TUT_ASSERT(ConfigOk(configWr5) == UnknownFieldNameSt);
            }

            bool m_optBool = false;
            int m_optInt = 0;
            QString m_optQString;
        };
    }

    void MetaConfig::RunTest(bool quiet)
    {
        ExecTest(quiet);
        // Constructing the object is the whole test: its constructor declares the fields and runs
        // the cases.
        SyntaxTestClass syntax;
    }
}
