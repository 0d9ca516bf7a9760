#pragma once
// Self-tests and usage examples of the text and number utilities. A failed
// check throws ESS::TutException with the checked condition's text.
//
//  - StringCaseConvTest / RunStringCaseConvTest: ASCII case conversion;
//    letters outside ASCII stay as they are and clear the ok flag.
//  - SplitTest: splitting at a separator, with and without empty parts.
//  - RunRandomTest<TGen>: a generator (Utils::Random, whose Test runs it,
//    or any type with its constructor and Next) must agree for 20000 bytes
//    from seed 0 with Utils::Random in its portable mode (the product from
//    16-bit partial products).
//  - TestRawCrc32 / RunRawCrc32Test: the CRC-32 of the bytes 0..31 must be
//    0x91267E8A.
//  - Pfr::UsageExample: prints an example record on one line, then one
//    value per line with doubles as ":.1f" (no checks).
//  - The named entry "TaggedValueTest": a tagged string built, copied and
//    assigned (no checks).
//
// Any one thread.

#include "Utils/ArgStringList.h"
#include "Utils/FmtOutput.h"
#include "Utils/Random.h"
#include "Utils/TutAssert.h"

#include <string>
#include <utility>

namespace Utils
{
    // A narrow case conversion: the converted text; ok tells whether the
    // text was ASCII only.
    using CaseConvFn = std::string (*)(const std::string& text, bool* ok);
    // The case test of a pair of conversions (StringCaseConvTest: Utils' own).
    void RunStringCaseConvTest(CaseConvFn up, CaseConvFn lower);
    void StringCaseConvTest();
    void SplitTest();

    // A generator's bytes: Next(256), the top 8 bits of the new seed.
    template<class TGen>
    class RandomBytes
    {
    public:
        explicit RandomBytes(TGen gen) : m_gen(std::move(gen)) {}
        unsigned int NextByte() { return m_gen.Next(256); }

    private:
        TGen m_gen;
    };

    template<class TGen>
    void RunRandomTest()
    {
        RandomBytes<TGen> normal(TGen(0));
        RandomBytes<Random> withChain(ChainedRandom(0));
        for (int i = 0; i < 20000; ++i)
        {
            TUT_ASSERT(normal.NextByte() == withChain.NextByte());
        }
    }

    using Crc32Fn = unsigned int (*)(const void* data, int size, unsigned int crc, bool final);
    void RunRawCrc32Test(Crc32Fn crc);
    void TestRawCrc32();

    namespace Pfr
    {
        void UsageExample(FmtOutput& out = g_fmtCout);
    }

    namespace TaggedValueTest
    {
        // The entry's function; the arguments are ignored. Returns 0.
        int Run(const ArgStringList& args);
    }
}
