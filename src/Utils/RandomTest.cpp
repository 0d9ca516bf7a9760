#include "Utils/TextSelfTests.h"

#include "Utils/Random.h"

namespace Utils
{
    void RandomTest()
    {
        RunRandomTest<Random>();
    }
}
