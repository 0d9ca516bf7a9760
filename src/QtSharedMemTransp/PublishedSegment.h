#pragma once
// The server's segment of QtSharedMemTransp, and the name under which
// clients find it.
//
// Clients find a segment by the System V key that ftok() gives for the
// name's key file (SegmentOpen.h), so a segment under that key is visible
// the moment it exists. Everyone else who uses the name through a
// QSharedMemory (a client that came too early, a tool that looks at it)
// removes the segment and the key file in its detach when it finds nobody
// attached, and it decides that on a count read a moment before the
// removal: a segment made under the name's key is taken away whenever such
// a detach meets the moment between its creation and the server's attach.
//
// So the server makes its segment under a key file of its own (a new file
// in the same folder, known to nobody else), attaches it and writes its
// header, and only then links that file to the name's key file. A hard link
// is the same file: ftok() gives the same key, and the segment appears under
// the name complete and attached, where no detach removes it. link() fails
// when the name's key file exists: a live server of the name keeps it
// ("already exists"); a key file without a segment, and a segment of this
// transport that nobody is attached to and whose creator is gone (a killed
// server), are removed and the link is tried again. A segment of another
// program under the name is left alone. The own key file goes once linked.
//
// On close the server detaches. While the segment is still attached
// elsewhere, it and the name's key file stay: whoever detaches last removes
// both (as Qt does), so the key cannot pass to a new file while someone
// still holds it. When the server's own detach took the segment away, it
// removes the name's key file as well, if that is still its own. (A Qt user
// who took the key from an earlier file of the same inode, which the system
// reused, and who leaves last removes that earlier file's path instead: the
// name's key file then stays without a segment, until the next server of
// the name clears it.)
//
// Owned by the server transport; made and destroyed on its thread.

#include <QSharedMemory>
#include <QString>

#include <functional>
#include <memory>

#include <sys/types.h>

namespace QtSharedMemTransp
{
    class PublishedSegment
    {
    public:
        // Writes the header of a new segment (data, its size) before anyone
        // can find it.
        using InitFn = std::function<void(void*, int)>;

        // A segment of size bytes under the name, attached for reading and
        // writing; null, with the reason in error, when it cannot be made.
        static std::unique_ptr<PublishedSegment> Create(const QString& name, int size, const InitFn& init,
                                                        QString& error);
        ~PublishedSegment();
        PublishedSegment(const PublishedSegment&) = delete;
        PublishedSegment& operator=(const PublishedSegment&) = delete;

        void* Data() const { return m_mem->data(); }
        int Size() const { return m_mem->size(); }

        // A file's identity: the one a hard link shares.
        struct FileId
        {
            dev_t dev = 0;
            ino_t ino = 0;
            bool operator==(const FileId&) const = default;
        };

    private:
        // Closes the constructor to everyone but Create, which make_unique
        // needs public.
        struct Token
        {
        };

    public:
        PublishedSegment(Token, std::unique_ptr<QSharedMemory> mem, QString nameFile, FileId fileId, int id);

    private:
        std::unique_ptr<QSharedMemory> m_mem;
        QString m_nameFile;
        FileId m_fileId;
        int m_id;
    };
}
