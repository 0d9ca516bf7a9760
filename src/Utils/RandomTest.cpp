/*
 * Runs the shared generator self-test template on the Random class.
 */
#include "Utils/Random.h"

#include "Utils/TextSelfTests.h"

namespace Utils
{
    void Random::Test()
    {
        RunRandomTest<Random>();
    }
}
