// cIniSectionContainer: fills a parameter object from one section of an ini
// file, key by key, one key per published property.
//
// Delphi did this over the published properties' run-time type information.
// Here a derived class lists its published properties (name, type, setter and
// declared default) in declaration order, base class first; LoadFromIni
// visits that list. The key name is the property name.
//
// Owned by the console/entry work; TPatchExecutorParams (cUpdatePatchHelpers)
// is the program's one container.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>

class TCustomIniFile;

class TIniSectionContainer {
public:
    enum class TPropertyType { Integer, Boolean, Float, String, Other };

    struct TPublishedProperty {
        QString Name;
        TPropertyType Type = TPropertyType::Other;
        // Receives the value read: int, bool, double or QString.
        std::function<void(TIniSectionContainer &, const QVariant &)> Setter;
        // The declared default of Integer and Float properties.
        QVariant Default;
    };

    TIniSectionContainer();
    virtual ~TIniSectionContainer();

    // The file must exist (assertion); opened as an ini file, loaded, closed.
    void LoadFromFile(const QString &fileName, const QString &section);
    // The file must be given (assertion). Loads every published property;
    // the file and section are kept only while this runs.
    void LoadFromIni(TCustomIniFile *ini, const QString &section);

    // The published properties in declaration order.
    virtual QList<TPublishedProperty> PublishedProperties() const;

protected:
    TCustomIniFile *IniFile() const { return m_iniFile; }
    const QString &SectionName() const { return m_section; }

private:
    void LoadProperty(const TPublishedProperty &prop);

    TCustomIniFile *m_iniFile = nullptr;
    QString m_section;
};

// A published property of a derived class C: a setter member of C and its
// type. For example
//     Published<TPatchExecutorParams>("IsNeedVerify", TPropertyType::Boolean,
//         &TPatchExecutorParams::SetIsNeedVerify)
template <class C, class V>
TIniSectionContainer::TPublishedProperty Published(const QString &name, TIniSectionContainer::TPropertyType type,
                                                   void (C::*setter)(V), const QVariant &declaredDefault = {})
{
    using Value = std::remove_cvref_t<V>;
    return {name, type,
            [setter](TIniSectionContainer &object, const QVariant &value) {
                (static_cast<C &>(object).*setter)(value.value<Value>());
            },
            declaredDefault};
}
