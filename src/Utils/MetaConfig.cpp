/*
 * Reads "name = value" lines into pairs, hands them to typed configuration fields, and writes the
 * fields back as lines. MetaConfigLoader::Load strips comments, joins continued values and refuses
 * repeated names; MetaConfig::LoadFrom then finds the field for each pair and lets it convert the
 * text. Fields are added first and Complete is called once, since LoadFrom, SaveTo and
 * ListAllFields assert that it has run. Bad input is raised as an exception through Raise, while a
 * wrong call order is an assert.
 */
#include "Utils/MetaConfig.h"

#include <boost/any.hpp>

namespace Utils
{
    namespace
    {
        const QString CNewLineSep = "\\";

        template<class TException>
        [[noreturn]] void Raise(const QString& text, const ESS::CppLocation& location)
        {
            // The location comes from the caller, so the report names the place that found the
            // error and not this helper.
            ESS::DoExceptionPayload<TException>(location, ESS::ToWide(text.toStdString()), boost::any());
        }

        bool NamesEqual(const QString& a, const QString& b, bool ignoreCase)
        {
            return ignoreCase ? a.toUpper() == b.toUpper() : a == b;
        }

        // A line that ends in the continuation mark loses that mark and is
        // trimmed; it tells whether the value goes on on the next line.
        // Backslashes before the final one are part of the text.
        bool CutContinuation(QString& line)
        {
            if (!line.endsWith(CNewLineSep)) return false;
            line.chop(CNewLineSep.size());
            line = line.trimmed();
            return true;
        }
    }

    MetaConfigLoader::MetaConfigLoader(Utils::StringList lines, bool namesIgnoreCase)
    {
        Load(lines, namesIgnoreCase);
    }

    void MetaConfigLoader::Load(Utils::StringList lines, bool namesIgnoreCase)
    {
        // Holds the pair being built; it enters m_pairs only when its value is complete. For "a =
        // x\" followed by "y", the first line leaves the value "x" pending, and the second makes
        // it "xy" and stores it.
        Pair pending;
        bool continued = false;
        for (int i = 0; i < lines.size(); ++i)
        {
            // Built before any trimming, so the message shows the line as given, counted from 1.
            const QString errorText = QString("Line %1: %2").arg(i + 1).arg(lines[i]);

            QString line = lines[i].trimmed();
            const int comment = line.indexOf("//");
            if (comment >= 0)
            {
                line = line.left(comment).trimmed();
            }
            // A blank or comment-only line inside a continued value is skipped without ending it.
            if (line.isEmpty()) continue;

            const int equals = line.indexOf('=');
            if (equals >= 0)
            {
                // A line with "=" starts a new pair even after a continuation mark, so the pending
                // pair is stored first. This must precede the NameExists check below, which sees
                // only stored pairs.
                if (continued) m_pairs.push_back(pending);
                // The position in equals stays valid, because the line is already trimmed and the
                // cut removes text only behind the "=".
                continued = CutContinuation(line);
                pending.name = line.left(equals).trimmed();
                if (NameExists(pending.name, namesIgnoreCase))
                {
                    Raise<DuplicateName>(errorText, ESS_HERE);
                }
                pending.value = line.mid(equals + 1).trimmed();
            }
            else
            {
                if (!continued) Raise<SyntaxError>(errorText, ESS_HERE);
                continued = CutContinuation(line);
                // Both parts are trimmed, so they join without a blank between them.
                pending.value += line;
            }

            if (!continued) m_pairs.push_back(pending);
        }
        // Stores the last pair when the input ends on a continuation mark.
        if (continued) m_pairs.push_back(pending);
    }

    bool MetaConfigLoader::NameExists(QString name, bool ignoreCase) const
    {
        for (const Pair& pair : m_pairs)
        {
            if (NamesEqual(pair.name, name, ignoreCase)) return true;
        }
        return false;
    }

    QString MetaConfigLoader::NameAt(int index) const
    {
        ESS_ASSERT(index >= 0 && index < m_pairs.size());
        return m_pairs[index].name;
    }

    MetaConfig::MetaConfig(bool namesIgnoreCase) : m_namesIgnoreCase(namesIgnoreCase)
    {
    }

    MetaConfig::~MetaConfig() = default;

    void MetaConfig::AddField(std::unique_ptr<IConfigField> field)
    {
        m_fields.push_back(std::move(field));
    }

    void MetaConfig::Complete()
    {
        ESS_ASSERT(!m_completed);
        m_completed = true;
    }

    IConfigField* MetaConfig::FindByName(QString name, bool ignoreCase) const
    {
        for (const auto& field : m_fields)
        {
            // The first match in the order of adding wins; the returned pointer still belongs to
            // m_fields.
            if (NamesEqual(field->getName(), name, ignoreCase)) return field.get();
        }
        return nullptr;
    }

    void MetaConfig::LoadFrom(const MetaConfigLoader& loader)
    {
        ESS_ASSERT(m_completed);
        // Pairs are applied one at a time, so fields set before a raise keep their new values, and
        // fields the loader does not name are left alone.
        for (const MetaConfigLoader::Pair& pair : loader.Pairs())
        {
            IConfigField* field = FindByName(pair.name, m_namesIgnoreCase);
            if (field == nullptr) Raise<UnknownFieldName>(pair.name, ESS_HERE);
            field->set(pair.value);
        }
    }

    void MetaConfig::SaveTo(Utils::StringList& lines) const
    {
        ESS_ASSERT(m_completed);
        for (const auto& field : m_fields)
        {
            // Lines are appended in the order the fields were added; what the list already holds
            // stays.
            lines.append(field->getInSaveFormat());
        }
    }

    QString MetaConfig::ListAllFields() const
    {
        ESS_ASSERT(m_completed);
        QString out;
        for (const auto& field : m_fields)
        {
            out += field->getInfo() + "\n";
        }
        return out;
    }

    void MetaConfig::ThrowBadConversionFromString(QString text)
    {
        Raise<BadConversion>("String: " + text, ESS_HERE);
    }

    void FieldConv<int>::fromString(QString text, int& out)
    {
        bool ok = false;
        // The fixed base 10 refuses "0x10" and reads "010" as 10; a number outside the range of
        // int also clears ok.
        out = text.toInt(&ok, 10);
        if (!ok) MetaConfig::ThrowBadConversionFromString(text);
    }

    void FieldConv<bool>::fromString(QString text, bool& out)
    {
        // Makes the words case-insensitive. Blanks are not removed here, but the loader has
        // already trimmed its values.
        const QString upper = text.toUpper();
        if (upper == "1" || upper == "TRUE" || upper == "T")
        {
            out = true;
        }
        else if (upper == "0" || upper == "FALSE" || upper == "F")
        {
            out = false;
        }
        else
        {
            MetaConfig::ThrowBadConversionFromString(upper);
        }
    }

    template<> QString ConfigField<QString>::TypeWord() { return "string"; }
    template<> QString ConfigField<int>::TypeWord() { return "integer"; }
    template<> QString ConfigField<bool>::TypeWord() { return "boolean"; }

    template<> QString ConfigField<QString>::get() const { return m_variable; }
    template<> QString ConfigField<int>::get() const { return QString::number(m_variable, 10); }
    // These words must stay among those that FieldConv<bool> accepts, so that saved text can be
    // read again.
    template<> QString ConfigField<bool>::get() const { return m_variable ? "true" : "false"; }

    // Text is stored as it comes, while the int and bool versions convert straight into the bound
    // variable and raise BadConversion on unsuitable text.
    template<> void ConfigField<QString>::set(QString text) { m_variable = text; }
    template<> void ConfigField<int>::set(QString text) { FieldConv<int>::fromString(text, m_variable); }
    template<> void ConfigField<bool>::set(QString text) { FieldConv<bool>::fromString(text, m_variable); }
}
