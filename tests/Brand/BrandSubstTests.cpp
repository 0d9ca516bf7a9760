// Brand substitutions: the ordered one-pass replacement of placeholders, the
// substitution section of brand.ini, and language lists.

#include "Brand/BrandLanguages.h"
#include "Brand/BrandSubst.h"
#include "BrandIniFixture.h"
#include "Utils/IniFileConfig.h"
#include "Utils/JsonNode.h"
#include "Utils/QtIniFile.h"
#include "Utils/SubstituteStrings.h"
#include "Utils/TempFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
    using Map = std::map<std::wstring, std::wstring>;

    using IniText = TestBrand::BrandIni;

    // The empty function means that no translation is made: values go in as they are stored.
    std::wstring Process(const Brand::BrandSubst& subst, const std::wstring& text)
    {
        return subst.Process(text, Utils::SubstTrFn());
    }
}

TEST(SubstituteStrings, OnePassInKeyOrder)
{
    // Each key has one pass over the text, in map order. "<P>" sorts before "<T>", so a "<P>"
    // brought in by "<T>" comes too late and stays; "<A>" sorts before "<P>", so its "<P>" is
    // still replaced. A value that contains its own key is not searched again, and keys match
    // exactly, with case and spaces.
    const struct
    {
        std::wstring text;
        Map map;
        std::wstring expected;
    } cases[] = {
        {L"<A> and <A>", {{L"<A>", L"x"}}, L"x and x"},
        {L"<T>", {{L"<P>", L"Phone"}, {L"<T>", L"My <P>"}}, L"My <P>"},
        {L"<A>", {{L"<A>", L"by <P>"}, {L"<P>", L"Phone"}}, L"by Phone"},
        {L"<P><P>", {{L"<P>", L"a<P>b"}}, L"a<P>ba<P>b"},
        {L"<p> <Unknown> < P>", {{L"<P>", L"x"}}, L"<p> <Unknown> < P>"},
        {L"plain", {}, L"plain"},
        {L"<>", {{L"<>", L"empty key"}}, L"empty key"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Utils::SubstituteStrings(c.text, c.map, Utils::SubstTrFn()), c.expected) << c.text;
    }
    // An empty search string would match at every position, so the text comes back unchanged.
    EXPECT_EQ(Utils::SubstituteOneString(L"abc", L"", L"x"), L"abc");
}

TEST(SubstituteStrings, TranslationReplacesValuesWhenItAnswers)
{
    const Map map = {{L"<A>", L"one"}, {L"<B>", L"two"}};
    int calls = 0;
    // Receives the value of an entry, not its key. An empty answer means "no translation", so
    // "two" stays as it is while "one" becomes "ONE".
    const auto upper = [&calls](const std::wstring& v) { ++calls; return v == L"one" ? L"ONE" : L""; };
    EXPECT_EQ(Utils::SubstituteStrings(L"<A> <B>", map, upper), L"ONE two");
    EXPECT_EQ(calls, 2);

    calls = 0;
    EXPECT_EQ(Utils::SubstituteStrings(L"none here", map, upper), L"none here");
    // The cost follows the size of the map: the function is called for both entries although the
    // text has no placeholder.
    EXPECT_EQ(calls, 2) << "asked for every entry";

    // A function that never answers must give the same text as having no function at all.
    const auto nothing = [](const std::wstring&) { return std::wstring(); };
    EXPECT_EQ(Utils::SubstituteStrings(L"<A> <B>", map, nothing),
              Utils::SubstituteStrings(L"<A> <B>", map, Utils::SubstTrFn()));
}

TEST(BrandSubst, ItemsResolveEarlierItemsOnly)
{
    Brand::BrandSubst forward;
    // With true as the last argument a value is resolved against the items added before it, and
    // the result is what is stored, under the name in angle brackets. So the order of the calls
    // matters.
    forward.AddSubst(std::string("CompanyName"), "Acme", true);
    forward.AddSubst(std::string("ProgramName"), "<CompanyName> Phone", true);
    EXPECT_EQ(forward.SubstitutionStrings().at(L"<ProgramName>"), L"Acme Phone");
    EXPECT_EQ(Process(forward, L"Run <ProgramName>"), L"Run Acme Phone");

    Brand::BrandSubst backward;
    backward.AddSubst(std::string("ProgramName"), "<CompanyName> Phone", true);
    backward.AddSubst(std::string("CompanyName"), "Acme", true);
    EXPECT_EQ(backward.SubstitutionStrings().at(L"<ProgramName>"), L"<CompanyName> Phone");
    // Processing does not mend the wrong order: "<CompanyName>" sorts before "<ProgramName>", so
    // its pass is over when the program name brings it into the text.
    EXPECT_EQ(Process(backward, L"Run <ProgramName>"), L"Run <CompanyName> Phone");

    Brand::BrandSubst unprocessed;
    unprocessed.AddSubst(std::string("CompanyName"), "Acme", true);
    // With false the value is stored as written, although CompanyName is already known.
    unprocessed.AddSubst(std::string("Raw"), "<CompanyName>", false);
    EXPECT_EQ(unprocessed.SubstitutionStrings().at(L"<Raw>"), L"<CompanyName>");

    Brand::BrandSubst empty;
    EXPECT_EQ(Process(empty, L"no placeholder"), L"no placeholder");
    Platform::MutexRecursive lock;
    // The overload that also takes a mutex gives the same text; the mutex is handed over unlocked.
    EXPECT_EQ(forward.Process(lock, L"<ProgramName>", Utils::SubstTrFn()), L"Acme Phone");
}

TEST(BrandSubst, SectionsOfTheFile)
{
    IniText ini("[Subst]\nCompanyName = Acme\nProgramName = <CompanyName> Phone\n[Other]\nX = <ProgramName>\n");

    Brand::BrandSubst subst;
    // The calls add to the same map, so the entries of both sections stand side by side. Other is
    // loaded with false, which keeps "<ProgramName>" unresolved although its value is known by
    // then.
    subst.LoadSubstSec(ini.File(), "Subst", true);
    subst.LoadSubstSec(ini.File(), "Other", false);
    EXPECT_EQ(subst.SubstitutionStrings(),
              (Map{{L"<CompanyName>", L"Acme"}, {L"<ProgramName>", L"Acme Phone"}, {L"<X>", L"<ProgramName>"}}));
    EXPECT_THROW(subst.LoadSubstSec(ini.File(), "Missing", true), Utils::IniFile::SectionNotFound);

    // Only macOS and Windows have an "<OS>" entry: a full load stops there.
    try
    {
        subst.Load(ini.File());
        ADD_FAILURE() << "loaded";
    }
    catch (const ESS::Exception& e)
    {
        EXPECT_EQ(e.Msg(), L"Unknown OS type.");
    }
    // The three entries loaded above are gone too: after a failed Load the object is empty and
    // does not return to its former content.
    EXPECT_TRUE(subst.SubstitutionStrings().empty()) << "cleared before the operating-system entry";
}

TEST(BrandLanguages, ReadsTheLanguageList)
{
    // The default need not be the first entry. The third entry repeats the code "en" with another
    // name and layout, so three entries give two languages.
    const Brand::BrandLanguages list(R"({"default":"de","languages":[
        {"name":"English","code":"en","layout":"us"},
        {"name":"Deutsch","code":"de","layout":"de"},
        {"name":"Second","code":"en","layout":"gb"}]})");
    EXPECT_EQ(list.m_default, L"de");
    ASSERT_EQ(list.m_languages.size(), 2u);
    EXPECT_EQ(list.m_languages.at(L"en").name, L"English") << "the first entry of a code wins";
    EXPECT_EQ(list.m_languages.at(L"en").layout, L"us");

    // One byte for each of three Cyrillic letters. The same bytes are not valid UTF-8, so the test
    // shows which encoding the list is read in.
    const Brand::BrandLanguages cyrillic("{\"default\":\"ru\",\"languages\":[{\"name\":\"\xd0\xf3\xf1\","
                                         "\"code\":\"ru\",\"layout\":\"ru\"}]}");
    EXPECT_EQ(cyrillic.m_languages.at(L"ru").name, L"\u0420\u0443\u0441") << "Windows-1251 bytes";
}

TEST(BrandLanguages, RefusesBrokenLists)
{
    // In the last case the default and the code of the entry are both empty, so they match each
    // other and it is the check for an empty default that must refuse the list.
    const struct
    {
        std::string json;
        std::wstring message;
    } checks[] = {
        {R"({"default":"en","languages":[]})", L"lngCount > 0 && \"No language in node `languages`\""},
        {R"({"default":"fr","languages":[{"name":"E","code":"en","layout":"us"}]})",
         L"defaultOk && \"invalid default data in node `languages`\""},
        {R"({"default":"","languages":[{"name":"E","code":"","layout":"us"}]})",
         L"!m_default.empty() && \"default code not found in node `languages`\""},
    };
    for (const auto& c : checks)
    {
        try
        {
            Brand::BrandLanguages list(c.json);
            ADD_FAILURE() << c.json;
        }
        catch (const Brand::BrandLanguages::Error& e)
        {
            EXPECT_EQ(e.Msg(), c.message);
        }
    }
    // Faults of structure have another error type than faults of content: text that is no JSON, a
    // missing default, a missing list, and an entry without its layout.
    for (const char* json : {"not json", R"({"languages":[]})", R"({"default":"en"})",
                             R"({"default":"en","languages":[{"name":"E","code":"en"}]})"})
    {
        EXPECT_THROW(Brand::BrandLanguages list(json), Utils::JsonNode::Error) << json;
    }
}
