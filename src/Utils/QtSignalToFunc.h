#pragma once
// Utils::QtSignalToFunc connects a signal of any QObject, chosen by its name
// at run time, to a plain function object: code that holds only a function
// can react to Qt signals. Utils::QtObjWithSlot is a QObject whose one slot,
// Slot(), calls a function object.
//
// The connection is queued: an emission never runs the function inside the
// emit; it posts a call that runs later on the thread the adapter belongs to
// (the thread that made it), and only while that thread runs a Qt event
// loop. Signal arguments are not passed on. Destroying the adapter breaks
// the connection and discards calls already posted, so the function never
// runs after its owner has gone. The adapter is destroyed on its own thread,
// like any QObject; the watched object may live on another thread.
//
// Misuse is fatal: an empty function, an empty signal name, a name the
// object's class does not have ("Method not found: <name>") or has twice,
// as overloads do ("Duplicate method: <name>").

#include <boost/function.hpp>

#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>

#include <string>

namespace Utils
{
    class QtSignalToFunc : public QObject
    {
        Q_OBJECT

    public:
        QtSignalToFunc(QObject& obj, const std::string& signalMethod, const boost::function<void()>& fn);
        ~QtSignalToFunc() override;

        // The one method of obj's class, inherited ones included, whose bare
        // name is name.
        static QMetaMethod FindMethod(QObject& obj, const std::string& name);

    private Q_SLOTS:
        void OnAction();

    private:
        boost::function<void()> m_fn;
        QMetaObject::Connection m_connection;
    };

    class QtObjWithSlot : public QObject
    {
        Q_OBJECT

    public:
        explicit QtObjWithSlot(const boost::function<void()>& fn) : m_fn(fn) {}

    public Q_SLOTS:
        // Calling it with an empty function is fatal.
        void Slot();

    private:
        boost::function<void()> m_fn;
    };
}
