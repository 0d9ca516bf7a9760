#pragma once
// ESS::RunEssAssertElseTests: the self-test of the survivable checks
// (ESS::AssertElse). It reports out-of-range look-ups and seven message forms
// through the hook installed at that moment, and always ends by throwing
// ESS::NoReturnException ("No return!"); it never returns normally. With the
// default hook its first report is already fatal; with a hook that disables
// assertions every report returns false and the run reaches the end. Its own
// checks are fatal assertions, since its subject is the failure path itself.
//
// Single-threaded; the hook decides what a report does.

namespace ESS
{
    [[noreturn]] void RunEssAssertElseTests();
}
