#pragma once
// Utils::Random: a small deterministic 32-bit linear congruential generator
// for message signatures, identifiers, test payload sizes and random text.
// Not a source of secrets. A plain value owned by its user; it is not locked,
// so one thread at a time uses it (each message thread has its own).

#include <string>

namespace Utils
{
    class Random
    {
    public:
        Random();
        explicit Random(unsigned int seed);

        // A value in [0, range); 0 when range is 0. Always advances the state.
        unsigned int Next(unsigned int range);

        // `length` characters drawn from `alphabet`; an empty alphabet means
        // the 62 digits and Latin letters. A negative length throws the
        // standard library's length error.
        std::string RandomString(int length, const std::string& alphabet = std::string());

        // The self-test: from seed 0 the generator's bytes (Next(256)) agree
        // for 20000 draws with those of a generator in the portable mode; a
        // failed check throws ESS::TutException.
        static void Test();

    private:
        friend Random ChainedRandom(unsigned int seed);

        unsigned int m_seed;
        // Next forms its product from four 16-bit partial products instead
        // of one 64-bit multiplication (same values); off unless the
        // self-test turns it on.
        bool m_portableMul;
    };

    // A generator from seed in the portable mode, for the self-tests.
    Random ChainedRandom(unsigned int seed);
}
