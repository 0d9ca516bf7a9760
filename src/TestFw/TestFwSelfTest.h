#pragma once
// The framework's own test group, "TestFwSelf": every way of registering a
// test (free function, with a value, with a text pointer, member function,
// member function with a value, a retry after a failed check), the output
// list and the watchdog.
//
//  - RegisterTestGroup: adds the group to any launcher (and resets the
//    process-wide counter that the group's final check reads).
//  - SelfTest: a console launcher with the group, run without command words,
//    so it prints the usage text only.
//  - TestFwOutputtersListTest: the output-list checks.
//
// On the launcher's thread.

#include "TestFw/TestFwInterfaces.h"

namespace TestFw
{
    void RegisterTestGroup(ILauncher& launcher);
    void SelfTest();
    void TestFwOutputtersListTest();
}
