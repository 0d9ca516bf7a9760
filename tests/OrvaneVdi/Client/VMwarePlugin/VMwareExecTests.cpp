// The list that the plug-in's start-up keeps, in a host without a Qt core
// application: at the disconnection the entry's objects go first, then the
// finaliser, which ends the UDP log output while the Qt application object
// still exists, and the Qt application object goes last. One process per
// scenario: the list ends process-wide threads.

#include "OrvaneVdi/Client/VMwarePlugin/VMwareExec.h"

#include "Support/ConfigScenario.h"
#include "Utils/ExeName.h"
#include "ZevLogV2/Output/DevNull.h"
#include "ZevLogV2/Output/NullFormatter.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <QCoreApplication>

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
    struct EndSeen
    {
        bool gone = false;
        bool withApp = false;
    };

    // An output device that notes, when it goes, whether a Qt core
    // application existed.
    class EndWatch : public ZevLogV2::DevNull
    {
    public:
        explicit EndWatch(EndSeen& seen) : m_seen(seen) {}
        ~EndWatch() override
        {
            m_seen.gone = true;
            m_seen.withApp = QCoreApplication::instance() != nullptr;
        }

    private:
        EndSeen& m_seen;
    };

    TEST(VMwareExec, TheQtApplicationGoesLastAfterTheUdpLogOutputHasEnded)
    {
        TestSupport::RunConfigScenarios({
            {"an entry that keeps nothing", std::string("OrvVmwareEntry = Dummi\n"),
             [](const TestSupport::ConfigFolder& dir, TestSupport::ChildChecks& checks) {
                 // The host program is this one.
                 std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
                 char* argv[] = {exe.data(), nullptr};
                 Utils::ExeName::Init(1, argv, "{", "}");
                 AppUtils::AppConfigInstanceSet(dir.Params());
                 EndSeen udpEnd;
                 std::unique_ptr<Utils::IVirtualDestroy> kept = VMware::Client::VMwareExec();
                 checks.Expect(QCoreApplication::instance() != nullptr, "start-up makes a Qt core application");
                 ZevLogV2::Instance().ChangeDirections([&](ZevLogV2::LogDirections& dirs) {
                     dirs.Add({"udp", boost::make_shared<ZevLogV2::NullFormatter>(),
                               boost::make_shared<EndWatch>(udpEnd)});
                 });
                 kept.reset();
                 checks.Expect(udpEnd.gone, "the UDP log output ends with the list");
                 checks.Expect(udpEnd.withApp, "the UDP log output ends while the Qt application exists");
                 checks.Expect(QCoreApplication::instance() == nullptr, "the Qt application goes with the list");
             }},
        });
    }
}
