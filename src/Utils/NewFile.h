#pragma once
// Utils::OpenNewFile: opens a file for writing in a folder that other users
// may write too (the temporary folder, a shared log folder), so that nothing
// planted there can redirect the writes. The caller gives the candidate
// names in order; a name that is taken moves on to the next one, up to
// c_maxNameTries names.
//
//  - NewFileMode::Create: the file is created by the call itself (O_EXCL), so
//    an existing file, folder or symbolic link (dangling or not) under the
//    name is never opened.
//  - NewFileMode::ContinueOwn: for a file that is meant to be continued from
//    one run to the next. An existing file is taken only when it is a
//    regular file of this process's user, reached without a symbolic link;
//    anything else under the name (a link, another user's file, a folder, a
//    pipe) moves on to the next name, and a missing file is created.
//
// Any other failure (a folder that does not exist or takes no file) ends the
// search at once. The descriptor is opened close-on-exec and belongs to the
// caller. A free function without state; any thread.

#include <functional>
#include <string>

namespace Utils
{
    enum class NewFileMode
    {
        Create,
        ContinueOwn,
    };

    struct OpenedFile
    {
        // -1 when no candidate could be opened.
        int fd = -1;
        // The name that was opened; empty with no descriptor.
        std::string path;
    };

    // The candidate path for an index, 0 first.
    using CandidateName = std::function<std::string(unsigned index)>;

    constexpr unsigned c_maxNameTries = 100;

    OpenedFile OpenNewFile(const CandidateName& candidate, NewFileMode mode);
}
