/*
 * Keeps masked values by name in m_ids and moves them to and from a text file. SetField masks a
 * value before it enters the map and GetField unmasks it on the way out. Save turns each entry
 * into a line with RecordFromMap and ToHex; Load takes the reverse path through Record2Map,
 * LabeledText and FromHex. The separator, the labels and the key must agree in both directions, or
 * files already written no longer read back.
 */
#include "Utils/MapCryptoStorage.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/StringList.h"
#include "Utils/StringUtilsTempl.h"

#include <boost/filesystem/operations.hpp>

#include <QFile>

namespace Utils
{
    namespace
    {
        const std::string g_valSeparator = "###";
        const char* const c_codec = "Windows-1251";

        // The masking key, put together afresh for each use.
        std::string MaskKey()
        {
            const char parts[] = {'q', '7', 'R', 'z', '#', 'K', 'e', '2', '!', 'w', 'P'};
            // The array has no closing NUL, so its length is passed along; sizeof gives 11 here.
            return std::string(parts, sizeof parts);
        }

        // XOR with the key repeated along the data; its own inverse.
        std::string CryptoXor(std::string data, const std::string& key)
        {
            for (std::size_t i = 0; i < data.size(); ++i)
            {
                // The index wraps: with the 11-byte key, data byte 11 meets key byte 0 again. The
                // key must not be empty, as the modulo would then divide by zero.
                data[i] = char(data[i] ^ key[i % key.size()]);
            }
            return data;
        }

        std::string ToHex(const std::string& bytes)
        {
            static const char digits[] = "0123456789abcdef";
            std::string hex;
            hex.reserve(bytes.size() * 2);
            for (const char c : bytes)
            {
                // The cast keeps bytes above 127 from giving a negative index where char is
                // signed: 0xE9 is 233, so the digits are 233 >> 4 = 14 'e' and 233 & 15 = 9 '9'.
                hex += digits[static_cast<unsigned char>(c) >> 4];
                hex += digits[static_cast<unsigned char>(c) & 15];
            }
            return hex;
        }

        int HexValue(char c)
        {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            // Upper-case digits end here too, as ToHex writes lower case only.
            return -1;
        }

        // The bytes of lower-case hex text; false for an odd length or a
        // character that is no such digit.
        bool FromHex(const std::string& hex, std::string& bytes)
        {
            if (hex.size() % 2 != 0) return false;
            bytes.clear();
            for (std::size_t i = 0; i < hex.size(); i += 2)
            {
                const int high = HexValue(hex[i]);
                const int low = HexValue(hex[i + 1]);
                if (high < 0 || low < 0) return false;
                // Reverses ToHex: "e9" gives 14 * 16 + 9 = 233. When a later pair is bad, bytes
                // still holds what was decoded before it, so callers must look at the result
                // first.
                bytes += char(high * 16 + low);
            }
            return true;
        }

        QString QtPath(const boost::filesystem::path& path)
        {
            return QFile::decodeName(QByteArray::fromStdString(path.string()));
        }

        // The text after "<label>=" when the piece starts so; "" otherwise.
        std::string LabeledText(const std::string& piece, const std::string& label)
        {
            // The list owns the parsed strings and deletes them on return, so the result is handed
            // back as a copy.
            ManagedList<std::string> parts(true, false);
            StringParser(piece, "=", parts, false);
            if (parts.Size() >= 2 && *parts[0] == label) return *parts[1];
            return std::string();
        }
    }

    MapCryptoStorage::MapCryptoStorage(const boost::filesystem::path& filePath, bool deleteBadFile)
        : m_filePath(filePath.string())
    {
        // The order of the tests matters: a missing file is neither loaded nor erased, and Erase
        // is reached only after a failed load of an existing file.
        if (FileExist(filePath) && !Load(filePath) && deleteBadFile)
        {
            Erase();
        }
    }

    bool MapCryptoStorage::FileExist(const boost::filesystem::path& filePath)
    {
        return boost::filesystem::is_regular_file(boost::filesystem::status(filePath));
    }

    bool MapCryptoStorage::Load(const boost::filesystem::path& filePath)
    {
        StringList lines;
        try
        {
            lines.LoadFromFile(QtPath(filePath), c_codec);
        }
        catch (const std::exception&)
        {
            return false;
        }

        // A file without lines counts as a failed load, so the constructor removes it when
        // deleteBadFile is set.
        if (lines.isEmpty()) return false;
        for (const QString& line : lines)
        {
            if (!Record2Map(line.toStdString())) return false;
        }
        return true;
    }

    void MapCryptoStorage::Save()
    {
        ESS_ASSERT(!m_ids.empty());

        StringList lines;
        for (auto i = m_ids.cbegin(); i != m_ids.cend(); ++i)
        {
            lines.append(QString::fromUtf8(RecordFromMap(i).c_str()));
        }

        // The new file replaces the old one only once it is written whole.
        const boost::filesystem::path target(m_filePath);
        const boost::filesystem::path temporary = target.string() + ".tmp";
        try
        {
            lines.SaveToFile(QtPath(temporary), c_codec);
        }
        catch (...)
        {
            // The error_code overload keeps a failed cleanup from throwing, so the caller gets the
            // original write error.
            boost::system::error_code ignored;
            boost::filesystem::remove(temporary, ignored);
            throw;
        }
        boost::filesystem::rename(temporary, target);
    }

    void MapCryptoStorage::Erase()
    {
        ESS_ASSERT(boost::filesystem::remove(m_filePath));
        m_ids.clear();
    }

    bool MapCryptoStorage::IsEmpty() const
    {
        return m_ids.empty();
    }

    bool MapCryptoStorage::FieldExist(const std::string& name) const
    {
        ESS_ASSERT(!IsEmpty());
        return m_ids.find(name) != m_ids.end();
    }

    std::string MapCryptoStorage::GetField(const std::string& name) const
    {
        // IsEmpty has to come first, because FieldExist asserts on an empty store.
        if (IsEmpty() || !FieldExist(name)) return std::string();
        return CryptoXor(m_ids.at(name), MaskKey());
    }

    void MapCryptoStorage::SetField(const std::string& name, const std::string& value)
    {
        ESS_ASSERT(name.find(g_valSeparator) == std::string::npos);
        ESS_ASSERT(!name.empty());
        ESS_ASSERT(name.find_first_of("=\r\n") == std::string::npos);
        // Save passes the record on as a C string, which would end at the NUL and lose the rest of
        // the line.
        ESS_ASSERT(name.find('\0') == std::string::npos);
        // A name "a#" would be written as "Name=a####Val=...", where the first "###" starts one
        // character early: the name would read as "a" and the second piece would begin with
        // "#Val".
        ESS_ASSERT(name.back() != '#');
        m_ids[name] = CryptoXor(value, MaskKey());
    }

    std::string MapCryptoStorage::RecordFromMap(Ids::const_iterator i)
    {
        return "Name=" + i->first + g_valSeparator + "Val=" + ToHex(i->second);
    }

    bool MapCryptoStorage::Record2Map(const std::string& record)
    {
        ManagedList<std::string> pieces(true, false);
        StringParser(record, g_valSeparator, pieces, true);
        if (pieces.Size() != 2) return false;

        const std::string name = LabeledText(*pieces[0], "Name");
        if (name.empty()) return false;

        std::string value;
        if (!FromHex(LabeledText(*pieces[1], "Val"), value)) return false;

        // The lookup creates an empty entry for a new name, and non-empty text means the name was
        // already filled. The earlier value is kept, so loading the same file twice into one store
        // stops at the first name that has a value.
        std::string& stored = m_ids[name];
        if (!stored.empty()) return false;
        stored = value;
        return true;
    }
}
