#pragma once
// BadLexicalCast, the one failure of every typed conversion, and
// LexCastHelpers, the helpers that build its message. The conversion
// templates themselves (LexicalCast, LexicalCastImpl) and the template members
// of LexCastHelpers are defined in Utils/LexicalCastV2.h, which is the header
// to include for converting. Stateless; any thread.

#include "ESS/Exceptions.h"

#include <string>

class BadLexicalCast : public ESS::Exception
{
public:
    using ESS::Exception::Exception;
};

class LexCastHelpers
{
public:
    // boost::lexical_cast, the back end of the numeric conversions.
    class BoostCast
    {
    public:
        template<class TDst, class TSrc>
        static TDst Cast(const TSrc& src);
    };

    // The enumerator whose declared name equals text (exactly, case-
    // sensitively); raises BadLexicalCast "bad string for enum" otherwise.
    template<class TEnum, class TStr>
    static TEnum StrToEnum(const TStr& text);

    // The failure message of a conversion of src from TSrc to TDst.
    template<class TDst, class TSrc>
    static std::wstring Msg(const std::string& reason, const TSrc& src);

    // The value written to a wide stream with default settings.
    template<class T>
    static std::wstring ValToStr(const T& value);

    // Widens each byte as a signed 8-bit value (0xE9 becomes -23); no decoding.
    static std::wstring ToWStr(const std::string& text);
    static std::wstring ToWStr(const std::wstring& text);

    // "Can't cast '<srcType>' -> '<dstType>', value '<value>': <reason>"
    static std::wstring MakeMsg(const std::string& reason, const std::wstring& value,
                                const std::string& srcTypeName, const std::string& dstTypeName);
};
