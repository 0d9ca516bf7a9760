#pragma once
// Utils::CompressedFile: writes a gzip-compressed copy of one file to another.
// A plain value owned by its user; one thread at a time.

#include <string>

namespace Utils
{
    class CompressedFile
    {
    public:
        CompressedFile(const std::wstring& src, const std::wstring& dst);

        // Writes the gzip copy of the source to the destination (created or
        // truncated). Whether the files opened and the copy succeeded is left
        // to the stream library; nothing is reported.
        void MakeDest(bool flag);

    private:
        std::wstring m_src;
        std::wstring m_dst;
        bool m_flag;  // stored by MakeDest; nothing reads it
    };
}
