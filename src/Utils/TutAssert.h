#pragma once
// TUT_ASSERT(expr): the check of a self-test. A condition that does not hold
// throws ESS::TutException whose message is the condition's source text
// (for example "m_t.getCalls() == 1") and whose location is the check's own.
// The exception passes the exception hooks before it is thrown, like every
// ESS exception; a test framework may run a test again after it.
//
// Any thread; the test that runs the check decides what a failure means.

#include "ESS/ErrorsSubsystem.h"

#define TUT_ASSERT(expr) \
    ((expr) ? (void)0 : (void)::ESS::DoException<::ESS::TutException>(::ESS::ToWide(#expr), ESS_HERE))
