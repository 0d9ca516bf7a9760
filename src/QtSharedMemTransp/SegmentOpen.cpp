#include "QtSharedMemTransp/SegmentOpen.h"

#include "QtSharedMemTransp/Segment.h"

#include <QFile>

#include <cerrno>
#include <csignal>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

namespace QtSharedMemTransp
{
    namespace SegmentOpen
    {
        namespace
        {
            // A stale segment costs one more try; so does a new segment that
            // another user's detach removed before create() had attached it.
            constexpr int c_tries = 16;

            bool CarriesMagic(int id)
            {
                void* const p = ::shmat(id, nullptr, SHM_RDONLY);
                if (p == reinterpret_cast<void*>(-1))
                {
                    return false;
                }
                const bool res = Segment::Load(p, Segment::c_offsMagic) == Segment::c_magic;
                ::shmdt(p);
                return res;
            }

            // True when the name's segment was abandoned and is now removed,
            // or has gone meanwhile: a create() is worth another try.
            bool RemoveAbandoned(const QSharedMemory& mem)
            {
                const boost::optional<key_t> key = SystemKey(mem);
                if (!key)
                {
                    return true;
                }
                const int id = ::shmget(*key, 0, 0);
                if (id == -1)
                {
                    return errno == ENOENT;
                }
                shmid_ds info{};
                if (::shmctl(id, IPC_STAT, &info) != 0 || info.shm_nattch != 0 ||
                    info.shm_segsz < Segment::c_overhead)
                {
                    return false;
                }
                // A creator that still runs may be about to attach.
                if (::kill(info.shm_cpid, 0) == 0 || errno != ESRCH)
                {
                    return false;
                }
                return CarriesMagic(id) && ::shmctl(id, IPC_RMID, nullptr) == 0;
            }

            std::unique_ptr<QSharedMemory> WithNativeKey(const QString& nativeKey)
            {
                auto mem = std::make_unique<QSharedMemory>();
                mem->setNativeKey(nativeKey);
                return mem;
            }

            // False when the segment that create() made is no longer the one of
            // its name: a user of Qt's lock took it for abandoned while create()
            // had made it but not yet attached it, and removed it.
            bool StillNamed(const QSharedMemory& mem)
            {
                const boost::optional<key_t> key = SystemKey(mem);
                if (!key)
                {
                    return false;
                }
                const int id = ::shmget(*key, 0, 0);
                shmid_ds info{};
                return id != -1 && ::shmctl(id, IPC_STAT, &info) == 0 && info.shm_cpid == ::getpid() &&
                       info.shm_nattch != 0;
            }
        }

        std::unique_ptr<QSharedMemory> ForName(const QString& name)
        {
            return WithNativeKey(QSharedMemory(name).nativeKey());
        }

        bool Create(std::unique_ptr<QSharedMemory>& mem, int size)
        {
            for (int tryNo = 1;; ++tryNo)
            {
                const bool made = mem->create(size, QSharedMemory::ReadWrite);
                if (made && StillNamed(*mem))
                {
                    return true;
                }
                // KeyError, NotFound, UnknownError: another user's detach
                // removed the key file or the new segment while create() made
                // and attached it (ftok found no file, the key was gone, or
                // shmat found the segment removed); so too a segment made but
                // no longer the name's.
                const QSharedMemory::SharedMemoryError error = mem->error();
                const bool again = made || (error == QSharedMemory::AlreadyExists
                                                ? RemoveAbandoned(*mem)
                                                : error == QSharedMemory::KeyError ||
                                                      error == QSharedMemory::NotFound ||
                                                      error == QSharedMemory::UnknownError);
                if (!again || tryNo == c_tries)
                {
                    return false;
                }
                mem = WithNativeKey(mem->nativeKey());
            }
        }

        boost::optional<key_t> SystemKey(const QSharedMemory& mem)
        {
            const QByteArray file = QFile::encodeName(mem.nativeKey());
            const key_t key = ::ftok(file.constData(), 'Q');
            if (key == -1)
            {
                return boost::none;
            }
            return key;
        }
    }
}
