#pragma once
// Utils::MapCryptoStorage: a small name-to-value map kept in a text file, one
// record per line, "Name=<name>###Val=<masked value>", encoded in
// Windows-1251. Values are masked with a repeating-key XOR so that they do not
// stand in the file in clear (a disguise, not encryption), and the masked
// bytes are written as lower-case hex digits, so any value survives the text
// file unchanged.
//
// The store loads its file at construction and rewrites it whole on Save
// (through a temporary file in the same folder, so a failed write leaves the
// old file). Changes stay in memory until then.
//
// A plain object without a lock; one thread at a time.

#include <boost/filesystem/path.hpp>

#include <map>
#include <string>

namespace Utils
{
    class MapCryptoStorage
    {
    public:
        typedef std::map<std::string, std::string> Ids;

        // Loads filePath when it is a regular file; a file that does not load
        // is removed (and the store left empty) when deleteBadFile is set.
        MapCryptoStorage(const boost::filesystem::path& filePath, bool deleteBadFile);

        // The path exists and is a regular file.
        static bool FileExist(const boost::filesystem::path& filePath);

        // Adds the file's records; true when it held at least one line and
        // every line was a good record. The first bad line ends the load; the
        // records before it stay.
        bool Load(const boost::filesystem::path& filePath);

        // Replaces the file by the records, in ascending name order. Fatal on
        // an empty store; file errors pass to the caller.
        void Save();

        // Removes the file (fatal when there was none) and empties the store.
        void Erase();

        bool IsEmpty() const;

        // Fatal on an empty store.
        bool FieldExist(const std::string& name) const;

        // The value; "" for a missing name or an empty store.
        std::string GetField(const std::string& name) const;

        // Any bytes as value. The name must not be empty, hold "###", "=", a
        // line break or a NUL byte, nor end in "#": those would not read back
        // (fatal).
        void SetField(const std::string& name, const std::string& value);

        // "Name=<name>###Val=<masked value in hex>".
        static std::string RecordFromMap(Ids::const_iterator i);

        // Parses one record into the map; false for a malformed record and
        // for a name that already holds a value.
        bool Record2Map(const std::string& record);

    private:
        std::string m_filePath;
        Ids m_ids;      // name -> masked value
    };
}
