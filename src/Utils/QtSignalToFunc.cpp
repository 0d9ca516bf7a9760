/*
 * Links a signal, looked up by name in Qt's meta-object data, to a stored function. The
 * constructor resolves both ends with FindMethod and makes a queued connection; each delivered
 * call then reaches OnAction, which runs the function.
 */
#include "Utils/QtSignalToFunc.h"

#include "ESS/ErrorsSubsystem.h"

// The reports of this file name fixed lines, the same in every build.
#define QT_SIGNAL_ASSERT(expr, line) ESS_ASSERT_AT(expr, BOOST_CURRENT_FUNCTION, line)
#define QT_SIGNAL_HALT(text, line) \
    ESS::DoAssert(ESS::ToWide(text), ESS::CppLocation(__FILE__, BOOST_CURRENT_FUNCTION, line), true)

namespace Utils
{
    QtSignalToFunc::QtSignalToFunc(QObject& obj, const std::string& signalMethod, const boost::function<void()>& fn)
        : QObject(nullptr), m_fn(fn)
    {
        QT_SIGNAL_ASSERT(m_fn, 53);
        QT_SIGNAL_ASSERT(!signalMethod.empty(), 54);

        const QMetaMethod slot = FindMethod(*this, "OnAction");
        const QMetaMethod signal = FindMethod(obj, signalMethod);
        // The name may also have matched a slot or an invokable method. Qt refuses such a
        // connection, and the check below then fails.
        m_connection = QObject::connect(&obj, signal, this, slot, Qt::QueuedConnection);
        QT_SIGNAL_ASSERT(m_connection, 60);
    }

    QtSignalToFunc::~QtSignalToFunc() = default;

    QMetaMethod QtSignalToFunc::FindMethod(QObject& obj, const std::string& name)
    {
        const QMetaObject* p = obj.metaObject();
        QT_SIGNAL_ASSERT(p != 0, 19);

        QMetaMethod found;
        // The loop goes on after a match so that a second method of the same name is noticed. A
        // signal with a default argument counts twice: QObject's destroyed is listed with and
        // without its parameter.
        for (int i = 0; i < p->methodCount(); ++i)
        {
            const QMetaMethod m = p->method(i);
            QT_SIGNAL_ASSERT(m.isValid(), 26);
            if (m.name().toStdString() != name) continue;
            if (found.isValid()) QT_SIGNAL_HALT("Duplicate method: " + name, 31);
            found = m;
        }
        if (!found.isValid()) QT_SIGNAL_HALT("Method not found: " + name, 37);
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
