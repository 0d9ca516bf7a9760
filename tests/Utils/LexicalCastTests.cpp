// LexicalCast: the typed conversions, their one failure message, the report of
// every failure to the exception hooks, defaults, booleans and enumerations.

#include "Utils/LexicalCastV2.h"

#include "ESS/ExceptionHook.h"
#include "Utils/BoolFromStr.h"

#include <boost/describe/enum.hpp>
#include <boost/optional/optional_io.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <typeinfo>
#include <vector>

namespace
{
    using namespace std::string_literals;
    using testing::HasSubstr;

    // The text of Boost's own exception. The messages are compared in full, so this must match it
    // to the letter.
    const std::string c_boostReason = "bad lexical cast: source type value could not be interpreted as target";

    enum class TransportKind { SharedMemory, Tcp };
    // Makes the enumerators' names available at compile time; it has to stand in the same
    // namespace as the enumeration. A new enumerator must be added here too, or its name will not
    // be known.
    BOOST_DESCRIBE_ENUM(TransportKind, SharedMemory, Tcp)

    std::wstring ByteWiden(const std::string& text)
    {
        // Converts each char by its numeric value without decoding, so bytes above 0x7F become
        // negative where char is signed. Expected messages need exactly this, as
        // NarrowValueIsWidenedAsSignedBytes shows.
        return std::wstring(text.begin(), text.end());
    }

    // The message every failed conversion of TSrc to TDst carries.
    template<class TDst, class TSrc>
    std::wstring ExpectedMsg(const std::wstring& value, const std::string& reason)
    {
        // The target comes first in the template arguments, as in LexicalCast itself, but the
        // message names the source first. Type names come from typeid, so they follow the compiler
        // in use.
        return L"Can't cast '" + ByteWiden(typeid(TSrc).name()) + L"' -> '" + ByteWiden(typeid(TDst).name()) +
               L"', value '" + value + L"': " + ByteWiden(reason);
    }

    // Records the BadLexicalCast exceptions offered to the hooks while it lives.
    class BadCastRecorder : public ESS::ExceptionHook
    {
    public:
        // Registration happens in the constructor body, when m_msgs is already built, so a report
        // may arrive from this moment on.
        BadCastRecorder() { ESS::RegisterHook(this); }

        void Hook(const ESS::BaseException* e) override
        {
            // Hooks receive exceptions of other kinds through the same base pointer, so the cast
            // filters them out. The text is copied, since the exception object does not outlive
            // its handling.
            if (dynamic_cast<const BadLexicalCast*>(e) != nullptr) m_msgs.push_back(e->Msg());
        }

        // A reference to the live list, which grows with each failure. A caller that wants a count
        // from before an action must store the number.
        const std::vector<std::wstring>& Msgs() const { return m_msgs; }

    private:
        std::vector<std::wstring> m_msgs;
    };

    // googletest builds a new fixture for each test, so every test starts with an empty record and
    // may count reports from zero.
    class LexicalCastTest : public testing::Test
    {
    protected:
        // The message of the BadLexicalCast that fn lets out, after checking
        // that the hooks saw it exactly once.
        template<class Fn>
        std::wstring FailureOf(Fn fn)
        {
            // Taken as a number before fn runs, so that earlier failures in the same test do not
            // disturb the check for exactly one new report.
            const std::size_t before = m_hooks.Msgs().size();
            try
            {
                fn();
            }
            catch (const BadLexicalCast& e)
            {
                EXPECT_EQ(m_hooks.Msgs().size(), before + 1);
                // EXPECT_EQ does not stop the function, and back() on an empty vector is
                // undefined. Hence the second look at the size.
                if (m_hooks.Msgs().size() == before + 1)
                {
                    EXPECT_EQ(m_hooks.Msgs().back(), e.Msg());
                }
                return e.Msg();
            }
            // Marks the failure here and returns an empty text, which also fails the caller's
            // comparison. An exception of another type passes through to googletest.
            ADD_FAILURE() << "no BadLexicalCast";
            return std::wstring();
        }

        BadCastRecorder m_hooks;
    };

    TEST_F(LexicalCastTest, IntegersFromNarrowText)
    {
        EXPECT_EQ(LexicalCast<int>("+5"s), 5);
        EXPECT_EQ(LexicalCast<int>("-2147483648"s), std::numeric_limits<int>::min());
        EXPECT_EQ(LexicalCast<int>("2147483647"s), std::numeric_limits<int>::max());
        // A minus sign is accepted for unsigned targets and wraps: 2^32 - 1 = 4294967295, and for
        // the 16-bit type below 2^16 - 1 = 65535.
        EXPECT_EQ(LexicalCast<unsigned int>("-1"s), 4294967295u);
        EXPECT_EQ(LexicalCast<unsigned short>("-1"s), 65535);
        EXPECT_EQ(LexicalCast<short>("-32768"s), -32768);
        // This value needs a 64-bit unsigned long, so the test expects a platform where long has
        // 64 bits.
        EXPECT_EQ(LexicalCast<unsigned long>("18446744073709551615"s), std::numeric_limits<unsigned long>::max());
        EXPECT_EQ(LexicalCast<long>("-9223372036854775808"s), std::numeric_limits<long>::min());
        // Successful conversions must leave the hooks untouched.
        EXPECT_TRUE(m_hooks.Msgs().empty());

        // The whole text has to be the number: no blanks on either side, no empty text, no
        // trailing letters, no hexadecimal prefix and no fraction. 2147483648 is one past the
        // largest int.
        for (const std::string& bad : {" 5"s, "5 "s, ""s, "5x"s, "2147483648"s, "0x10"s, "1.0"s})
        {
            SCOPED_TRACE("'" + bad + "'");
            // The extra parentheses around ExpectedMsg keep the comma between its template
            // arguments from splitting the macro's arguments.
            EXPECT_EQ(FailureOf([&] { LexicalCast<int>(bad); }), (ExpectedMsg<int, std::string>(ByteWiden(bad), c_boostReason)));
        }
        // 32768 fits an int but not a short, so the range checked is that of the target itself.
        EXPECT_EQ(FailureOf([] { LexicalCast<short>("32768"s); }),
                  (ExpectedMsg<short, std::string>(L"32768", c_boostReason)));
    }

    // The first value beyond each end of every integer target the system
    // converts to, from narrow and wide text; the ends themselves convert.
    TEST_F(LexicalCastTest, IntegerRangesPerTargetType)
    {
        struct Case
        {
            const char* name;
            // The checks are stored as functions so that they run inside the loop, under the trace
            // that names the type. Run while the table is being built, a failure would not say
            // which row it belongs to.
            std::function<void()> goodEnds;
            std::function<std::wstring()> tooLow;
            std::function<std::wstring()> tooHigh;
            std::wstring expectedTooLow;
            std::wstring expectedTooHigh;
        };
        // For unsigned targets the lower end is set by the magnitude, not by zero. "-65535" still
        // fits 16 bits and wraps to 65536 - 65535 = 1, while "-65536" has a magnitude beyond 65535
        // and fails. Signed targets fail one step outside their usual minimum and maximum. Some
        // rows use wide text, and then the source type in the expected message is std::wstring.
        const Case cases[] = {
            {"short",
             [] { EXPECT_EQ(LexicalCast<short>("-32768"s), -32768); EXPECT_EQ(LexicalCast<short>("32767"s), 32767); },
             [this] { return FailureOf([] { LexicalCast<short>("-32769"s); }); },
             [this] { return FailureOf([] { LexicalCast<short>("32768"s); }); },
             ExpectedMsg<short, std::string>(L"-32769", c_boostReason),
             ExpectedMsg<short, std::string>(L"32768", c_boostReason)},
            {"unsigned short",
             [] { EXPECT_EQ(LexicalCast<unsigned short>("-65535"s), 1); EXPECT_EQ(LexicalCast<unsigned short>("65535"s), 65535); },
             [this] { return FailureOf([] { LexicalCast<unsigned short>("-65536"s); }); },
             [this] { return FailureOf([] { LexicalCast<unsigned short>("65536"s); }); },
             ExpectedMsg<unsigned short, std::string>(L"-65536", c_boostReason),
             ExpectedMsg<unsigned short, std::string>(L"65536", c_boostReason)},
            {"int, wide",
             [] { EXPECT_EQ(LexicalCast<int>(L"-2147483648"s), INT_MIN); EXPECT_EQ(LexicalCast<int>(L"2147483647"s), INT_MAX); },
             [this] { return FailureOf([] { LexicalCast<int>(L"-2147483649"s); }); },
             [this] { return FailureOf([] { LexicalCast<int>(L"2147483648"s); }); },
             ExpectedMsg<int, std::wstring>(L"-2147483649", c_boostReason),
             ExpectedMsg<int, std::wstring>(L"2147483648", c_boostReason)},
            {"unsigned int",
             [] { EXPECT_EQ(LexicalCast<unsigned int>("-4294967295"s), 1u); EXPECT_EQ(LexicalCast<unsigned int>("4294967295"s), UINT_MAX); },
             [this] { return FailureOf([] { LexicalCast<unsigned int>("-4294967296"s); }); },
             [this] { return FailureOf([] { LexicalCast<unsigned int>("4294967296"s); }); },
             ExpectedMsg<unsigned int, std::string>(L"-4294967296", c_boostReason),
             ExpectedMsg<unsigned int, std::string>(L"4294967296", c_boostReason)},
            {"long, wide",
             [] { EXPECT_EQ(LexicalCast<long>(L"-9223372036854775808"s), LONG_MIN); EXPECT_EQ(LexicalCast<long>(L"9223372036854775807"s), LONG_MAX); },
             [this] { return FailureOf([] { LexicalCast<long>(L"-9223372036854775809"s); }); },
             [this] { return FailureOf([] { LexicalCast<long>(L"9223372036854775808"s); }); },
             ExpectedMsg<long, std::wstring>(L"-9223372036854775809", c_boostReason),
             ExpectedMsg<long, std::wstring>(L"9223372036854775808", c_boostReason)},
            {"unsigned long",
             [] { EXPECT_EQ(LexicalCast<unsigned long>("-1"s), ULONG_MAX); EXPECT_EQ(LexicalCast<unsigned long>("18446744073709551615"s), ULONG_MAX); },
             [this] { return FailureOf([] { LexicalCast<unsigned long>("-18446744073709551616"s); }); },
             [this] { return FailureOf([] { LexicalCast<unsigned long>(L"18446744073709551616"s); }); },
             ExpectedMsg<unsigned long, std::string>(L"-18446744073709551616", c_boostReason),
             ExpectedMsg<unsigned long, std::wstring>(L"18446744073709551616", c_boostReason)},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            c.goodEnds();
            // Calling the function performs the conversion, and FailureOf inside it also checks
            // that the hooks saw one report.
            EXPECT_EQ(c.tooLow(), c.expectedTooLow);
            EXPECT_EQ(c.tooHigh(), c.expectedTooHigh);
        }
    }

    TEST_F(LexicalCastTest, NumbersFromWideText)
    {
        EXPECT_EQ(LexicalCast<int>(L"-17"s), -17);
        EXPECT_EQ(LexicalCast<unsigned int>(L"4294967295"s), 4294967295u);
        EXPECT_EQ(LexicalCast<long>(L"-5"s), -5);
        EXPECT_EQ(LexicalCast<unsigned long>(L"7"s), 7u);
        EXPECT_DOUBLE_EQ(LexicalCast<double>(L"2.5"s), 2.5);

        // The source type in the message changes to std::wstring; the reason stays the same as for
        // narrow text.
        EXPECT_EQ(FailureOf([] { LexicalCast<unsigned int>(L"4294967296"s); }),
                  (ExpectedMsg<unsigned int, std::wstring>(L"4294967296", c_boostReason)));
        // A wide value goes into the message as it is, so the expected text needs no ByteWiden.
        EXPECT_EQ(FailureOf([] { LexicalCast<int>(L"\u00E9"s); }),
                  (ExpectedMsg<int, std::wstring>(L"\u00E9", c_boostReason)));
    }

    TEST_F(LexicalCastTest, DoublesFromText)
    {
        EXPECT_DOUBLE_EQ(LexicalCast<double>("1.5"s), 1.5);
        EXPECT_DOUBLE_EQ(LexicalCast<double>("-1e3"s), -1000);
        // NaN is unequal even to itself, so it has to be tested with isnan and not compared.
        EXPECT_TRUE(std::isnan(LexicalCast<double>("nan"s)));
        EXPECT_TRUE(std::isinf(LexicalCast<double>("inf"s)));
        // A valid start does not help: the text must be used up completely.
        EXPECT_EQ(FailureOf([] { LexicalCast<double>("1.5x"s); }),
                  (ExpectedMsg<double, std::string>(L"1.5x", c_boostReason)));
    }

    TEST_F(LexicalCastTest, NumbersToText)
    {
        EXPECT_EQ(LexicalCast<std::string>(-5), "-5");
        EXPECT_EQ(LexicalCast<std::string>(4294967295u), "4294967295");
        // The cast selects the unsigned short conversion; a bare 65535 would be an int.
        EXPECT_EQ(LexicalCast<std::string>((unsigned short)65535), "65535");
        // Written as a subtraction because 9223372036854775808 alone does not fit a long, and the
        // minus sign is applied only after the literal is read.
        EXPECT_EQ(LexicalCast<std::string>(-9223372036854775807L - 1), "-9223372036854775808");
        // Seventeen significant digits, so that reading the text back gives the same double.
        // Messages use a shorter form, checked in NumericValuesInMessagesUseDefaultStreamSettings.
        EXPECT_EQ(LexicalCast<std::string>(0.1), "0.10000000000000001");
        EXPECT_EQ(LexicalCast<std::string>(1e20), "1e+20");
        EXPECT_EQ(LexicalCast<std::string>(std::numeric_limits<double>::quiet_NaN()), "nan");
        EXPECT_EQ(LexicalCast<std::string>(-std::numeric_limits<double>::infinity()), "-inf");
        // Text to text is a plain copy; the blank in the middle neither ends the value nor makes
        // it fail.
        EXPECT_EQ(LexicalCast<std::string>("as is"s), "as is");

        EXPECT_EQ(LexicalCast<std::wstring>(-5), L"-5");
        EXPECT_EQ(LexicalCast<std::wstring>(7u), L"7");
        EXPECT_EQ(LexicalCast<std::wstring>(18446744073709551615ul), L"18446744073709551615");
        EXPECT_EQ(LexicalCast<std::wstring>(0.1), L"0.10000000000000001");
        EXPECT_TRUE(m_hooks.Msgs().empty());
    }

    TEST_F(LexicalCastTest, BooleansReadTwelveWordsOnly)
    {
        // Each truth value has six spellings: a digit, a letter in either case, and the word in
        // lower, upper and capitalised form. Other mixtures of case are refused.
        const struct
        {
            const char* text;
            bool value;
        } words[] =
        {
            {"0", false}, {"F", false}, {"FALSE", false}, {"f", false}, {"false", false}, {"False", false},
            {"1", true}, {"T", true}, {"TRUE", true}, {"t", true}, {"true", true}, {"True", true},
        };
        // The cast from narrow text, the cast from wide text and BoolFromStr must agree on each
        // word.
        for (const auto& w : words)
        {
            SCOPED_TRACE(w.text);
            EXPECT_EQ(LexicalCast<bool>(std::string(w.text)), w.value);
            EXPECT_EQ(LexicalCast<bool>(ByteWiden(w.text)), w.value);
            EXPECT_EQ(Utils::BoolFromStr(std::string(w.text)), boost::optional<bool>(w.value));
        }

        // The s suffix keeps embedded zero characters, so the last entry has five characters. Code
        // that stopped at the zero would take it for "true".
        for (const std::string& bad : {"tRUE"s, "yes"s, "on"s, " 1"s, "1 "s, ""s, "2"s, "\0"s, "true\0"s})
        {
            SCOPED_TRACE("'" + bad + "'");
            // BoolFromStr answers a bad word with none instead of an exception; only the casts
            // below raise and report one.
            EXPECT_EQ(Utils::BoolFromStr(bad), boost::none);
            EXPECT_EQ(Utils::BoolFromStr(ByteWiden(bad)), boost::none);
            EXPECT_EQ(FailureOf([&] { LexicalCast<bool>(bad); }), (ExpectedMsg<bool, std::string>(ByteWiden(bad), c_boostReason)));
            EXPECT_EQ(FailureOf([&] { LexicalCast<bool>(ByteWiden(bad)); }), (ExpectedMsg<bool, std::wstring>(ByteWiden(bad), c_boostReason)));
        }
    }

    TEST_F(LexicalCastTest, DefaultIsReturnedButTheFailureIsStillReported)
    {
        // The default replaces the exception for the caller only. The failure is still built and
        // offered to the hooks, with the same message as without a default.
        EXPECT_EQ(LexicalCast<int>("abc"s, boost::optional<int>(7)), 7);
        ASSERT_EQ(m_hooks.Msgs().size(), 1u);
        EXPECT_EQ(m_hooks.Msgs()[0], (ExpectedMsg<int, std::string>(L"abc", c_boostReason)));

        // Here the default supplies the true, not the word, which the second report below
        // confirms.
        EXPECT_EQ(LexicalCast<bool>("yes"s, boost::optional<bool>(true)), true);
        EXPECT_EQ(m_hooks.Msgs().size(), 2u);

        // A good text ignores the default and reports nothing.
        EXPECT_EQ(LexicalCast<int>("12"s, boost::optional<int>(7)), 12);
        EXPECT_EQ(m_hooks.Msgs().size(), 2u);
    }

    TEST_F(LexicalCastTest, FailureIsRaisedInTheConversionHeader)
    {
        try
        {
            LexicalCast<int>("x"s);
            // FAIL leaves the test function at once, so nothing after it runs when the exception
            // is missing.
            FAIL() << "no BadLexicalCast";
        }
        catch (const BadLexicalCast& e)
        {
            // The location recorded is that of the conversion header, not of the calling code. The
            // caller has to be found through the stack trace, so that must not be empty.
            EXPECT_THAT(e.Location(), HasSubstr("Utils/LexicalCastV2.h:"));
            EXPECT_FALSE(e.StackTrace().empty());
        }
    }

    TEST_F(LexicalCastTest, NarrowValueIsWidenedAsSignedBytes)
    {
        // Byte E9 is 233, which as a signed char is 233 - 256 = -23. The message carries that
        // value, not the letter é.
        const std::wstring msg = FailureOf([] { LexicalCast<int>("a\xE9"s); });
        EXPECT_EQ(msg, (ExpectedMsg<int, std::string>(L"a"s + wchar_t(-23), c_boostReason)));

        // The turning point: 7F stays 127, 80 becomes -128 and FF becomes -1. This holds where
        // char is signed.
        EXPECT_EQ(LexCastHelpers::ToWStr("\x7F\x80\xFF"s), (std::wstring{wchar_t(0x7F), wchar_t(-128), wchar_t(-1)}));
        // Wide text is already in the target form and is returned unchanged.
        EXPECT_EQ(LexCastHelpers::ToWStr(L"\u4E2D"s), L"\u4E2D");
    }

    TEST_F(LexicalCastTest, NumericValuesInMessagesUseDefaultStreamSettings)
    {
        // Six significant digits by default, so the message shows 0.1 where LexicalCast to text
        // gives 0.10000000000000001.
        EXPECT_EQ(LexCastHelpers::ValToStr(0.1), L"0.1");
        EXPECT_EQ(LexCastHelpers::ValToStr(1e20), L"1e+20");
        EXPECT_EQ(LexCastHelpers::ValToStr(-42), L"-42");
        // The arguments come as reason, value, source, target, but the text puts them as source,
        // target, value, reason. All but the value are narrow strings, so a mix-up would still
        // compile.
        EXPECT_EQ(LexCastHelpers::MakeMsg("why", L"val", "src", "dst"), L"Can't cast 'src' -> 'dst', value 'val': why");
    }

    TEST_F(LexicalCastTest, EnumerationsByName)
    {
        EXPECT_EQ(LexicalCast<TransportKind>("Tcp"s), TransportKind::Tcp);
        EXPECT_EQ(LexicalCast<TransportKind>("SharedMemory"s), TransportKind::SharedMemory);
        EXPECT_EQ(LexicalCast<std::string>(TransportKind::Tcp), "Tcp");
        EXPECT_EQ(LexicalCast<std::wstring>(TransportKind::SharedMemory), L"SharedMemory");
        // A value without an enumerator gives an empty text and no report. The way back is not
        // symmetrical: an empty text is refused below.
        EXPECT_EQ(LexicalCast<std::string>(static_cast<TransportKind>(7)), "");
        EXPECT_EQ(LexicalCast<std::wstring>(static_cast<TransportKind>(-1)), L"");
        EXPECT_TRUE(m_hooks.Msgs().empty());

        // Names match exactly, including case and length. "1" fails although it is Tcp's numeric
        // value, because only names are read.
        for (const std::string& bad : {"tcp"s, "TCP"s, " Tcp"s, "Tcp2"s, ""s, "1"s})
        {
            SCOPED_TRACE("'" + bad + "'");
            // Enumerations do not go through Boost's conversion, so their failures carry their own
            // reason.
            EXPECT_EQ(FailureOf([&] { LexicalCast<TransportKind>(bad); }),
                      (ExpectedMsg<TransportKind, std::string>(ByteWiden(bad), "bad string for enum")));
        }

        // The loop above has already added its reports, so the last check counts from here and not
        // from zero.
        const std::size_t before = m_hooks.Msgs().size();
        EXPECT_EQ(LexicalCast<TransportKind>("tcp"s, boost::optional<TransportKind>(TransportKind::SharedMemory)),
                  TransportKind::SharedMemory);
        EXPECT_EQ(m_hooks.Msgs().size(), before + 1);
    }
}
