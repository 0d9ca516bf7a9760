#pragma once
// ZEV_NET_TEST_CHECK(ok, text): a failed check of the network tests. It
// raises ESS::TutException with text as its message, which leaves the socket
// or timer handler that made the check; on a test thread the runner's error
// hook stores it as the test's failure. text is a narrow literal.

#include "ESS/ErrorsSubsystem.h"

#define ZEV_NET_TEST_CHECK(ok, text) ((ok) ? (void)0 : ESS_THROW(ESS::TutException, L"" text))
