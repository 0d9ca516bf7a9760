#pragma once
// A small typed configuration kept as "name = value" text lines.
//
//  - Utils::MetaConfigLoader parses lines into an ordered list of name/value
//    pairs: "//" starts a comment anywhere, a final backslash continues the
//    value on the next line (the pieces join without a separator), a line
//    with "=" always starts a new pair. Raises SyntaxError or DuplicateName
//    with "Line N: <line>".
//  - Utils::MetaConfig binds fields to its owner's QString, int and bool
//    variables (the owner keeps the variables alive longer than the
//    configuration), assigns loaded pairs to them, saves them back as lines
//    and lists them with their types. Add fields, Complete, then use it;
//    breaking that order is fatal.
//
// Plain objects without locks; one thread at a time.

#include "ESS/ErrorsSubsystem.h"
#include "Utils/IBasicInterface.h"
#include "Utils/StringList.h"

#include <boost/noncopyable.hpp>

#include <QString>
#include <QVector>

#include <memory>
#include <vector>

namespace Utils
{
    class MetaConfigLoader
    {
    public:
        class SyntaxError : public ESS::Exception { public: using ESS::Exception::Exception; };
        class DuplicateName : public ESS::Exception { public: using ESS::Exception::Exception; };

        struct Pair
        {
            QString name;
            QString value;
        };

        // Parses lines; namesIgnoreCase steers only the duplicate test.
        MetaConfigLoader(Utils::StringList lines, bool namesIgnoreCase);

        // Appends the pairs of more lines; the duplicate test also sees the
        // pairs already loaded.
        void Load(Utils::StringList lines, bool namesIgnoreCase);

        bool NameExists(QString name, bool ignoreCase) const;

        QString NameAt(int index) const;

        const QVector<Pair>& Pairs() const { return m_pairs; }

    private:
        QVector<Pair> m_pairs;
    };

    class IConfigField : public IBasicInterface, boost::noncopyable
    {
    public:
        virtual QString getName() const = 0;
        virtual QString getDescription() const = 0;
        // "name (type)" and " -- description" when there is one.
        virtual QString getInfo() const = 0;
        // "name = value" and " // description" when there is one.
        virtual QString getInSaveFormat() const = 0;
        virtual QString get() const = 0;
        // Raises MetaConfig::BadConversion for a text that does not convert.
        virtual void set(QString text) = 0;
    };

    class MetaConfig : boost::noncopyable
    {
    public:
        class UnknownFieldName : public ESS::Exception { public: using ESS::Exception::Exception; };
        class BadConversion : public ESS::Exception { public: using ESS::Exception::Exception; };

        // With namesIgnoreCase, names are compared upper-cased.
        explicit MetaConfig(bool namesIgnoreCase);
        ~MetaConfig();

        // Declares a field bound to variable (T: QString, int or bool). Fatal
        // after Complete, for a name already declared, and for an empty name.
        template<class T>
        void Add(T& variable, QString name, QString description);

        void Complete();

        // The first field with that name; null when none.
        IConfigField* FindByName(QString name, bool ignoreCase) const;

        // Assigns every pair to its field, in order. Raises UnknownFieldName
        // (the pair's name) or BadConversion ("String: <value>"); the pairs
        // before the failing one stay assigned.
        void LoadFrom(const MetaConfigLoader& loader);

        // Appends each field's "name = value[ // description]".
        void SaveTo(Utils::StringList& lines) const;

        // "name (type)[ -- description]\n" for each field.
        QString ListAllFields() const;

        [[noreturn]] static void ThrowBadConversionFromString(QString text);

        // The self-test: loads a small configuration into a class that
        // declares its fields, then feeds ten line sets to the parser and
        // checks each outcome; a failed check throws ESS::TutException with
        // its condition's text. Unless quiet, it prints the fields and the
        // saved lines on the standard output.
        static void RunTest(bool quiet);

    private:
        void AddField(std::unique_ptr<IConfigField> field);

        std::vector<std::unique_ptr<IConfigField>> m_fields;    // in declaration order
        bool m_completed = false;
        const bool m_namesIgnoreCase;
    };

    // The text-to-value rules of the typed fields.
    template<class T>
    class FieldConv;

    template<>
    class FieldConv<int>
    {
    public:
        // QString::toInt in base 10; out is 0 after a failure.
        static void fromString(QString text, int& out);
    };

    template<>
    class FieldConv<bool>
    {
    public:
        // "1", "TRUE", "T" and "0", "FALSE", "F", in any case; out is
        // unchanged after a failure, reported with the upper-cased text.
        static void fromString(QString text, bool& out);
    };

    template<class T>
    class ConfigField : public IConfigField
    {
    public:
        ConfigField(T& variable, QString name, QString description)
            : m_variable(variable), m_name(name), m_description(description)
        {
            ESS_ASSERT(name.size() > 0);
        }

        QString getName() const override { return m_name; }
        QString getDescription() const override { return m_description; }

        QString getInfo() const override
        {
            return m_name + " (" + TypeWord() + ")" + Described(" -- ");
        }

        QString getInSaveFormat() const override
        {
            return m_name + " = " + get() + Described(" // ");
        }

        QString get() const override;
        void set(QString text) override;

    private:
        static QString TypeWord();

        QString Described(const char* separator) const
        {
            return m_description.isEmpty() ? QString() : separator + m_description;
        }

        T& m_variable;
        const QString m_name;
        const QString m_description;
    };

    template<> QString ConfigField<QString>::TypeWord();
    template<> QString ConfigField<int>::TypeWord();
    template<> QString ConfigField<bool>::TypeWord();
    template<> QString ConfigField<QString>::get() const;
    template<> QString ConfigField<int>::get() const;
    template<> QString ConfigField<bool>::get() const;
    template<> void ConfigField<QString>::set(QString text);
    template<> void ConfigField<int>::set(QString text);
    template<> void ConfigField<bool>::set(QString text);

    template<class T>
    void MetaConfig::Add(T& variable, QString name, QString description)
    {
        ESS_ASSERT(!m_completed);
        ESS_ASSERT(FindByName(name, m_namesIgnoreCase) == 0);
        AddField(std::make_unique<ConfigField<T>>(variable, name, description));
    }
}
