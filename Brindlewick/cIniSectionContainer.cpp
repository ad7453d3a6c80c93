/*
 * Fills a parameter object from one ini section. LoadFromFile opens the file and passes it to
 * LoadFromIni, which walks the derived class's property list; LoadProperty reads each value by its
 * type and hands it to the setter.
 */
#include "Brindlewick/cIniSectionContainer.h"

#include "Platform/Vcl/IniFiles.h"
#include "Platform/Vcl/SysUtils.h"
#include "Platform/Win/WinFiles.h"

TIniSectionContainer::TIniSectionContainer() = default;
TIniSectionContainer::~TIniSectionContainer() = default;

QList<TIniSectionContainer::TPublishedProperty> TIniSectionContainer::PublishedProperties() const { return {}; }

void TIniSectionContainer::LoadFromFile(const QString &fileName, const QString &section)
{
    NUV_ASSERT(Win::FileExists(fileName), QString());
    // Read as the profile functions read it: in the ANSI code page.
    TMemIniFile ini(fileName, TIniCodePage::Windows1251);
    LoadFromIni(&ini, section);
}

void TIniSectionContainer::LoadFromIni(TCustomIniFile *ini, const QString &section)
{
    NUV_ASSERT(ini != nullptr, QString());
    m_iniFile = ini;
    m_section = section;
    // Clearing in a destructor also covers a read or setter that throws. Otherwise the object
    // would keep a pointer to the ini file, which in LoadFromFile is a local variable.
    struct Clear {
        TIniSectionContainer *self;
        ~Clear()
        {
            self->m_iniFile = nullptr;
            self->m_section.clear();
        }
    } clear{this};
    for (const TPublishedProperty &prop : PublishedProperties())
        LoadProperty(prop);
}

// For a missing key, Integer and Float take the declared default (0 if none is declared), while
// Boolean gets false and String an empty text. Properties without a setter or of type Other are
// skipped silently.
void TIniSectionContainer::LoadProperty(const TPublishedProperty &prop)
{
    if (!prop.Setter)
        return;
    switch (prop.Type) {
    case TPropertyType::Integer:
        prop.Setter(*this, m_iniFile->ReadInteger(m_section, prop.Name, prop.Default.toInt()));
        break;
    case TPropertyType::Boolean:
        prop.Setter(*this, m_iniFile->ReadBool(m_section, prop.Name, false));
        break;
    case TPropertyType::Float:
        prop.Setter(*this, m_iniFile->ReadFloat(m_section, prop.Name, prop.Default.toDouble()));
        break;
    case TPropertyType::String:
        prop.Setter(*this, m_iniFile->ReadString(m_section, prop.Name, QString()));
        break;
    case TPropertyType::Other:
        break;
    }
}
