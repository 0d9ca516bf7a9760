/*
 * A name is first resolved to its key file, and both the QSharedMemory object and the System V key
 * come from that path.
 */
#include "QtSharedMemTransp/SegmentOpen.h"

#include <QFile>

#include <sys/ipc.h>

namespace QtSharedMemTransp
{
    namespace SegmentOpen
    {
        std::unique_ptr<QSharedMemory> ForName(const QString& name) { return ForKeyFile(KeyFile(name)); }

        std::unique_ptr<QSharedMemory> ForKeyFile(const QString& file)
        {
            auto mem = std::make_unique<QSharedMemory>();
            mem->setNativeKey(file);
            return mem;
        }

        // The temporary only computes the path and goes without ever attaching.
        QString KeyFile(const QString& name) { return QSharedMemory(name).nativeKey(); }

        boost::optional<key_t> SystemKey(const QString& keyFile)
        {
            // Qt passes the same 'Q' to ftok; another id would give a different key.
            const key_t key = ::ftok(QFile::encodeName(keyFile).constData(), 'Q');
            if (key == -1)
            {
                return boost::none;
            }
            return key;
        }
    }
}
