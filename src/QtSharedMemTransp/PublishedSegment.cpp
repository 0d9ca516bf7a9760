#include "QtSharedMemTransp/PublishedSegment.h"

#include "QtSharedMemTransp/Segment.h"
#include "QtSharedMemTransp/SegmentOpen.h"

#include <QFile>
#include <QFileInfo>

#include <boost/optional.hpp>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <vector>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QtSharedMemTransp
{
    namespace
    {
        // A segment taken away before it was attached or named, a key file
        // whose key another segment holds, and a name left by a killed
        // server each cost one more try.
        constexpr int c_tries = 16;

        using FileId = PublishedSegment::FileId;

        boost::optional<FileId> IdOf(const QString& file)
        {
            struct stat st{};
            if (::stat(QFile::encodeName(file).constData(), &st) != 0)
            {
                return boost::none;
            }
            return FileId{st.st_dev, st.st_ino};
        }

        // Removes the file only while it is still the one seen before.
        void RemoveIfSame(const QString& file, const FileId& id)
        {
            if (IdOf(file) == id)
            {
                ::unlink(QFile::encodeName(file).constData());
            }
        }

        // In the name's folder, so that it can be linked there; unique among
        // the running processes.
        QString OwnKeyFile(const QString& nameFile)
        {
            static std::atomic<unsigned> counter{0};
            return QFileInfo(nameFile).absolutePath() +
                   QStringLiteral("/zev_shm_%1_%2").arg(::getpid()).arg(counter++);
        }

        // Qt's own wording for the same failures.
        QString AlreadyExists()
        {
            return QSharedMemory::tr("%1: already exists").arg(QLatin1String("QSharedMemory::create"));
        }
        QString CannotMakeKey()
        {
            return QSharedMemory::tr("%1: unable to make key").arg(QLatin1String("QSharedMemory::handle:"));
        }
        QString TakenAway()
        {
            return QSharedMemory::tr("%1: doesn't exist").arg(QLatin1String("QSharedMemory::attach (shmget)"));
        }

        // The segment under key, when it is one that this process made and
        // holds attached; else -1.
        int OwnedId(key_t key)
        {
            const int id = ::shmget(key, 0, 0);
            shmid_ds info{};
            if (id == -1 || ::shmctl(id, IPC_STAT, &info) != 0 || info.shm_cpid != ::getpid() ||
                info.shm_nattch == 0)
            {
                return -1;
            }
            return id;
        }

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

        // A segment of this transport that nobody is attached to and whose
        // creator is gone.
        bool Abandoned(int id)
        {
            shmid_ds info{};
            if (::shmctl(id, IPC_STAT, &info) != 0 || info.shm_nattch != 0 || info.shm_segsz < Segment::c_overhead)
            {
                return false;
            }
            if (::kill(info.shm_cpid, 0) == 0 || errno != ESRCH)
            {
                return false;
            }
            return CarriesMagic(id);
        }

        // The new segment, attached, under its own key file, which stays in
        // place until the segment is named or gone: while it does, no other
        // file can get its inode, and so its key.
        struct Own
        {
            std::unique_ptr<QSharedMemory> mem;
            QString file;
            FileId fileId;
            key_t key = 0;
            int id = -1;
        };

        // A key file whose key another segment holds stays until the end too,
        // so that the next file cannot get the same inode again.
        boost::optional<Own> MakeOwn(const QString& nameFile, int size, QString& error)
        {
            std::vector<QString> collided;
            boost::optional<Own> res;
            for (int tryNo = 1; tryNo <= c_tries && !res; ++tryNo)
            {
                Own own{SegmentOpen::ForKeyFile(OwnKeyFile(nameFile)), {}, {}, 0, -1};
                own.file = own.mem->nativeKey();
                if (!own.mem->create(size, QSharedMemory::ReadWrite))
                {
                    error = own.mem->errorString();
                    const QSharedMemory::SharedMemoryError code = own.mem->error();
                    if (code == QSharedMemory::AlreadyExists)
                    {
                        collided.push_back(own.file);
                        continue;
                    }
                    QFile::remove(own.file);
                    // NotFound, UnknownError: a detach that still held this key
                    // from a file gone before took the new segment away.
                    if (code != QSharedMemory::NotFound && code != QSharedMemory::UnknownError)
                    {
                        break;
                    }
                    continue;
                }
                const boost::optional<FileId> fileId = IdOf(own.file);
                const boost::optional<key_t> key = SegmentOpen::SystemKey(own.file);
                own.id = key ? OwnedId(*key) : -1;
                if (!fileId || own.id == -1)
                {
                    error = TakenAway();
                    own.mem.reset();
                    QFile::remove(own.file);
                    continue;
                }
                own.fileId = *fileId;
                own.key = *key;
                res = std::move(own);
            }
            for (const QString& file : collided)
            {
                QFile::remove(file);
            }
            return res;
        }

        // What a link to the name met: true when the name may be free now.
        // A key file without a segment goes, and so does an abandoned segment
        // of this transport with its key file.
        bool ClearName(const QString& nameFile)
        {
            const boost::optional<FileId> seen = IdOf(nameFile);
            const boost::optional<key_t> key = SegmentOpen::SystemKey(nameFile);
            if (!seen || !key)
            {
                return true;
            }
            const int id = ::shmget(*key, 0, 0);
            if (id == -1)
            {
                if (errno != ENOENT)
                {
                    return false;
                }
                RemoveIfSame(nameFile, *seen);
                return true;
            }
            if (!Abandoned(id) || (::shmctl(id, IPC_RMID, nullptr) != 0 && errno != EINVAL && errno != EIDRM))
            {
                return false;
            }
            RemoveIfSame(nameFile, *seen);
            return true;
        }

        enum class Outcome
        {
            Named,
            Taken,   // the name belongs to a live segment
            Failed,  // the name's key file cannot be made
        };

        Outcome Publish(const Own& own, const QString& nameFile)
        {
            const QByteArray from = QFile::encodeName(own.file);
            const QByteArray to = QFile::encodeName(nameFile);
            for (int tryNo = 1; tryNo <= c_tries; ++tryNo)
            {
                if (::link(from.constData(), to.constData()) == 0)
                {
                    return Outcome::Named;
                }
                if (errno != EEXIST)
                {
                    return Outcome::Failed;
                }
                if (!ClearName(nameFile))
                {
                    return Outcome::Taken;
                }
            }
            return Outcome::Taken;
        }
    }

    std::unique_ptr<PublishedSegment> PublishedSegment::Create(const QString& name, int size, const InitFn& init,
                                                               QString& error)
    {
        const QString nameFile = SegmentOpen::KeyFile(name);
        for (int tryNo = 1; tryNo <= c_tries; ++tryNo)
        {
            boost::optional<Own> own = MakeOwn(nameFile, size, error);
            if (!own)
            {
                return nullptr;
            }
            init(own->mem->data(), own->mem->size());
            const Outcome outcome = Publish(*own, nameFile);
            if (outcome == Outcome::Named)
            {
                QFile::remove(own->file);
                // A detach that read its count before the attach, holding this
                // key from a file gone before, may still have removed it.
                if (IdOf(nameFile) == own->fileId && OwnedId(own->key) == own->id)
                {
                    return std::make_unique<PublishedSegment>(Token{}, std::move(own->mem), nameFile, own->fileId,
                                                              own->id);
                }
                error = TakenAway();
            }
            else
            {
                error = outcome == Outcome::Taken ? AlreadyExists() : CannotMakeKey();
            }
            // Qt's detach removes the segment when nobody else is attached.
            own->mem.reset();
            QFile::remove(own->file);
            if (outcome != Outcome::Named)
            {
                return nullptr;
            }
            RemoveIfSame(nameFile, own->fileId);
        }
        return nullptr;
    }

    PublishedSegment::PublishedSegment(Token, std::unique_ptr<QSharedMemory> mem, QString nameFile, FileId fileId,
                                       int id)
        : m_mem(std::move(mem)), m_nameFile(std::move(nameFile)), m_fileId(fileId), m_id(id)
    {
    }

    PublishedSegment::~PublishedSegment()
    {
        m_mem.reset();
        shmid_ds info{};
        const bool stays = ::shmctl(m_id, IPC_STAT, &info) == 0 && (info.shm_perm.mode & SHM_DEST) == 0;
        if (!stays)
        {
            RemoveIfSame(m_nameFile, m_fileId);
        }
    }
}
