/*
 * Wraps a QCoreApplication in a holder that callers own and destroy through IVirtualDestroy,
 * without seeing Qt.
 */
#include "OrvaneVdi/Extras/QtCoreApp.h"

#include "Utils/ExeName.h"

#include <QCoreApplication>

namespace OrvaneVdi::Common
{
    namespace
    {
        class QtCoreAppHolder : public Utils::IVirtualDestroy
        {
        public:
            QtCoreAppHolder()
                : m_argc(Utils::ExeName::Instance().MainCmdLine().argc),
                  m_app(m_argc, Utils::ExeName::Instance().MainCmdLine().argv)
            {
            }

        private:
            // QCoreApplication keeps a reference to the count.
            int m_argc;
            // Must stay declared after m_argc: members are built in declaration order, and this
            // one binds to that count.
            QCoreApplication m_app;
        };
    }

    std::unique_ptr<Utils::IVirtualDestroy> CreateQtCoreApp()
    {
        return std::make_unique<QtCoreAppHolder>();
    }
}
