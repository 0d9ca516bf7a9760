/*
 * Moves an argument list between narrow locale strings, wide strings and JSON bytes in UTF-8.
 * Serialize and the byte-array constructor mirror each other: both take the member names from
 * MemberName, and both pass through wide text, which is what the JSON layer works on.
 */
#include "Utils/ArgStringList.h"

#include "Utils/ByteArray.h"
#include "Utils/JsonNode.h"
#include "Utils/SimpleJson.h"
#include "Utils/StringUtils.h"

namespace
{
    std::wstring MemberName(std::size_t index)
    {
        return L"arg" + std::to_wstring(index);
    }
}

namespace Utils
{
    ArgStringList::ArgStringList(int argc, char** argv)
    {
        for (int i = 0; i < argc; ++i)
        {
            push_back(argv[i]);
        }
    }

    ArgStringList::ArgStringList(const ByteArray& serialized)
    {
        if (serialized.IsNull() || serialized.Size() == 0) return;

        const std::string utf8(reinterpret_cast<const char*>(serialized.Data()), serialized.Size());
        const JsonNode root(Utf8ToWstring(utf8));
        // The serialised form stores no count, so the loop has no bound and a missing name is its
        // normal end: with arg0, arg1 and arg3 present, the list gets two entries.
        for (std::size_t i = 0;; ++i)
        {
            const auto member = root.FindNode(MemberName(i));
            if (!member) break;
            push_back(UnicodeToLocaleString(member->AsString()));
        }
    }

    ByteArray ArgStringList::Serialize() const
    {
        JsonObject object;
        for (std::size_t i = 0; i < size(); ++i)
        {
            object.Add(MemberName(i), LocaleStringToUnicode((*this)[i]));
        }
        return ByteArray(WstringToUtf8(object.ToString(JsonWriteFormatOption::SingleLineArrays)));
    }

    bool ArgStringList::FilterSpecialArg(const std::string& arg)
    {
        return StartedWithNoCase(arg, "-psn_") || StartedWithNoCase(arg, "-qmljsdebugger");
    }

    std::vector<std::wstring> ArgStringList::ToLocale() const
    {
        std::vector<std::wstring> result;
        result.reserve(size());
        for (const std::string& arg : *this)
        {
            result.push_back(LocaleStringToUnicode(arg));
        }
        return result;
    }
}
