#pragma once
// TestSupport::DeathTestFolder: a temporary folder of one test that its death
// tests share. GoogleTest's "threadsafe" death tests re-execute the test from
// its start in a child process, so a folder made afresh in the child would
// not be the parent's; this one is named after the test and the test
// runner's process id, which the child finds as its parent's.
//
// The runner creates the folder empty on construction and removes it on
// destruction; a death-test child only names it. Make it on the test's main
// thread.

#include <string>

namespace TestSupport
{
    class DeathTestFolder
    {
    public:
        DeathTestFolder();
        ~DeathTestFolder();

        DeathTestFolder(const DeathTestFolder&) = delete;
        DeathTestFolder& operator=(const DeathTestFolder&) = delete;

        const std::string& Path() const { return m_path; }

        // Path() + "/" + name.
        std::string File(const std::string& name) const { return m_path + "/" + name; }

        // Whether this process is a death-test child.
        static bool InDeathTestChild();

        // The name prefix of temporary folders that death-test children of
        // the given runner make: "zev-test-<runner pid>-child-".
        static std::string ChildFolderPrefix(int runnerPid);
        // Removes, from the system's temporary folder, what death-test
        // children of this runner left there (a dying child removes nothing).
        static void RemoveChildLeftovers();

    private:
        std::string m_path;
    };
}
