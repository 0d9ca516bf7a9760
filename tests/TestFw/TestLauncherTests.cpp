#include "TestFw/TestLauncher.h"

#include <gtest/gtest.h>

TEST(TestLauncher, Placeholder) {}
