#include "Utils/QtSignalToFunc.h"

#include "ESS/ErrorsSubsystem.h"

namespace Utils
{
    QtSignalToFunc::QtSignalToFunc(QObject& obj, const std::string& signalMethod, const boost::function<void()>& fn)
        : QObject(nullptr), m_fn(fn)
    {
        ESS_ASSERT(m_fn);
        ESS_ASSERT(!signalMethod.empty());

        const QMetaMethod slot = FindMethod(*this, "OnAction");
        const QMetaMethod signal = FindMethod(obj, signalMethod);
        m_connection = QObject::connect(&obj, signal, this, slot, Qt::QueuedConnection);
        ESS_ASSERT(m_connection);
    }

    QtSignalToFunc::~QtSignalToFunc() = default;

    QMetaMethod QtSignalToFunc::FindMethod(QObject& obj, const std::string& name)
    {
        const QMetaObject* p = obj.metaObject();
        ESS_ASSERT(p != 0);

        QMetaMethod found;
        for (int i = 0; i < p->methodCount(); ++i)
        {
            const QMetaMethod m = p->method(i);
            ESS_ASSERT(m.isValid());
            if (m.name().toStdString() != name) continue;
            if (found.isValid()) ESS_HALT(ESS::ToWide("Duplicate method: " + name));
            found = m;
        }
        if (!found.isValid()) ESS_HALT(ESS::ToWide("Method not found: " + name));
        return found;
    }

    void QtSignalToFunc::OnAction()
    {
        m_fn();
    }

    void QtObjWithSlot::Slot()
    {
        m_fn();
    }
}
