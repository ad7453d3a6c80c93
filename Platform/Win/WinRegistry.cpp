/*
 * Keeps a registry as one JSON file per root key and gives it the TRegistry interface. A TRegistry
 * holds a root, a path string and access rights but no tree, so each operation loads the hive file
 * afresh and looks the path up again. Reads take no lock. Changes go through modifyHive, which
 * locks, reloads, lets a callback alter the tree and then replaces the file as a whole. A hive
 * file that cannot be used reads as empty and refuses writes, while a missing one is simply an
 * empty registry.
 */
#include "Platform/Win/WinRegistry.h"

#include "Platform/Win/WinFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace Win {

namespace {

// One named value. Only the data field that belongs to type has a meaning; the others keep their
// defaults.
struct RegValue {
    QString name;
    TRegDataType type = REG_NONE;
    QString text;          // REG_SZ, REG_EXPAND_SZ
    quint32 dword = 0;     // REG_DWORD
    QByteArray binary;     // REG_BINARY
    QStringList multi;     // REG_MULTI_SZ
};

// A key with its values and subkeys in stored order. Names compare without regard to case but keep
// their spelling. Pointers from child() and value() are good only until the list they point into
// grows or shrinks.
struct RegKey {
    QString name;
    QList<RegValue> values;
    std::vector<RegKey> keys;

    RegKey *child(const QString &n)
    {
        for (RegKey &k : keys)
            if (k.name.compare(n, Qt::CaseInsensitive) == 0)
                return &k;
        return nullptr;
    }
    RegValue *value(const QString &n)
    {
        for (RegValue &v : values)
            if (v.name.compare(n, Qt::CaseInsensitive) == 0)
                return &v;
        return nullptr;
    }
};

// A loaded hive. The default state, an empty readable root, is what a missing file yields.
struct Hive {
    RegKey root;
    bool readable = true;  // false: the file exists but is unusable
    QString problem;       // why, for messages
};

// These names are also the type tags in the hive file, and typeFromName reads them back through
// this function. Changing one would make values already stored under it load as REG_NONE.
const char *typeName(TRegDataType type)
{
    switch (type) {
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_NONE: break;
    }
    return "REG_NONE";
}

// The match is exact, including case. An unknown name gives REG_NONE, for which fromJson reads no
// data.
TRegDataType typeFromName(const QString &name)
{
    for (TRegDataType t : {REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ})
        if (name == QLatin1String(typeName(t)))
            return t;
    return REG_NONE;
}

// Recurses through the subkeys, so the result holds the whole tree below key. fromJson is the
// counterpart: a field added to one has to be added to the other.
QJsonObject toJson(const RegKey &key)
{
    QJsonArray values;
    for (const RegValue &v : key.values) {
        QJsonObject o;
        o[QStringLiteral("name")] = v.name;
        o[QStringLiteral("type")] = QLatin1String(typeName(v.type));
        switch (v.type) {
        case REG_SZ:
        case REG_EXPAND_SZ: o[QStringLiteral("data")] = v.text; break;
        // Widened to 64 bits so that the upper half of the range stays positive in the file:
        // 0xFFFFFFFF is written as 4294967295, not as -1.
        case REG_DWORD: o[QStringLiteral("data")] = qint64(v.dword); break;
        // JSON strings hold text, not raw bytes, hence the Base64 form.
        case REG_BINARY: o[QStringLiteral("data")] = QString::fromLatin1(v.binary.toBase64()); break;
        case REG_MULTI_SZ: o[QStringLiteral("data")] = QJsonArray::fromStringList(v.multi); break;
        case REG_NONE: break;
        }
        values.append(o);
    }
    QJsonArray keys;
    for (const RegKey &k : key.keys)
        keys.append(toJson(k));
    QJsonObject o;
    o[QStringLiteral("name")] = key.name;
    o[QStringLiteral("values")] = values;
    o[QStringLiteral("keys")] = keys;
    return o;
}

// Absent or mistyped fields become empty or 0. The one thing that fails is an entry of "keys", at
// any depth, that is not an object. On failure key may be partly filled, so the caller has to drop
// it.
bool fromJson(const QJsonObject &o, RegKey &key)
{
    key.name = o.value(QStringLiteral("name")).toString();
    for (const QJsonValue &jv : o.value(QStringLiteral("values")).toArray()) {
        const QJsonObject vo = jv.toObject();
        RegValue v;
        v.name = vo.value(QStringLiteral("name")).toString();
        v.type = typeFromName(vo.value(QStringLiteral("type")).toString());
        const QJsonValue data = vo.value(QStringLiteral("data"));
        switch (v.type) {
        case REG_SZ:
        case REG_EXPAND_SZ: v.text = data.toString(); break;
        case REG_DWORD: v.dword = quint32(data.toInteger()); break;
        case REG_BINARY: v.binary = QByteArray::fromBase64(data.toString().toLatin1()); break;
        case REG_MULTI_SZ:
            for (const QJsonValue &s : data.toArray())
                v.multi << s.toString();
            break;
        case REG_NONE: break;
        }
        key.values.append(v);
    }
    for (const QJsonValue &jk : o.value(QStringLiteral("keys")).toArray()) {
        if (!jk.isObject())
            return false;
        RegKey child;
        if (!fromJson(jk.toObject(), child))
            return false;
        key.keys.push_back(std::move(child));
    }
    return true;
}

// Takes no lock. A reader still gets a whole file, the old or the new one, because saveHive
// replaces it in one step.
Hive loadHive(HKEY root)
{
    Hive hive;
    const QString path = HiveFilePath(root);
    // exists() follows a link and is false when its target is gone. The isSymLink test sends such
    // a dangling link on to open(), where it is reported as unusable instead of passing for an
    // empty registry.
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return hive;
    // Unusable hives are reported and left as they are: whatever was in
    // them may still be restored, and a write would replace it.
    const auto unusable = [&](const QString &why) {
        // A failed fromJson may have left part of the tree in root; it must not be seen as
        // content.
        hive.root = RegKey();
        hive.readable = false;
        hive.problem = QStringLiteral("the registry hive %1 %2; it is left untouched: restore it from a copy "
                                      "or remove it")
                           .arg(path, why);
        qWarning("%s", qPrintable(hive.problem));
        return hive;
    };
    if (info.isDir())
        return unusable(QStringLiteral("is a folder, not a file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unusable(QStringLiteral("cannot be read (%1)").arg(file.errorString()));
    const QByteArray data = file.readAll();
    // The hive is always written whole (temporary file and rename): an empty
    // file was cut short by something else, it is not an empty registry.
    if (data.trimmed().isEmpty())
        return unusable(QStringLiteral("is empty (%1 bytes)").arg(data.size()));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    // For anything but an object this gives an empty one, so the tests below can use top before
    // isObject() has been checked.
    const QJsonObject top = doc.object();
    if (error.error != QJsonParseError::NoError || !doc.isObject()
        || top.value(QStringLiteral("format")).toString() != QLatin1String("nuv-registry")
        || !fromJson(top.value(QStringLiteral("root")).toObject(), hive.root))
        return unusable(QStringLiteral("is damaged"));
    // Paths begin below the root, so its name plays no part in them.
    hive.root.name.clear();
    return hive;
}

// Expects the folder to exist and the hive's lock to be held; modifyHive sees to both. The old
// file stays in place until commit() succeeds.
bool saveHive(HKEY root, const RegKey &key)
{
    QJsonObject top;
    top[QStringLiteral("format")] = QStringLiteral("nuv-registry");
    top[QStringLiteral("version")] = 1;
    top[QStringLiteral("root")] = toJson(key);
    QSaveFile file(HiveFilePath(root));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The result needs no check here: QSaveFile remembers a write error, and commit() then returns
    // false and leaves the old file alone.
    file.write(QJsonDocument(top).toJson(QJsonDocument::Indented));
    return file.commit();
}

// Judges a folder that may not exist yet by its nearest existing ancestor. For /a/b/c with only /a
// present, probe goes to /a/b and then /a, and /a decides. Nothing is created.
bool canWriteFolder(const QString &folder)
{
    QString probe = folder;
    while (!QFileInfo::exists(probe)) {
        const QString parent = QFileInfo(probe).path();
        // The topmost path is its own parent; without this test the loop would not end there.
        if (parent == probe)
            return false;
        probe = parent;
    }
    return QFileInfo(probe).isDir() && !IsReadOnly(probe);
}

// A hive file that does not exist yet is no obstacle; then the folder alone decides.
bool hiveWritable(HKEY root)
{
    const QString file = HiveFilePath(root);
    if (!canWriteFolder(RegistryFolder()))
        return false;
    if (QFileInfo::exists(file) && IsReadOnly(file))
        return false;
    return true;
}

// Runs change on the hive under the hive's lock; writes the result when
// change answers true. False when the hive cannot be written or locked.
bool modifyHive(HKEY root, const std::function<bool(RegKey &)> &change)
{
    if (!hiveWritable(root))
        return false;
    // The lock file lies in this folder, so the folder has to be there before the lock is taken.
    const QString folder = RegistryFolder();
    if (!QDir().mkpath(folder))
        return false;
    QLockFile lock(HiveFilePath(root) + QStringLiteral(".lock"));
    // A lock counts as abandoned after 30 seconds. The wait of 60 seconds is longer, so a lock
    // left behind can expire while we wait for it.
    lock.setStaleLockTime(30000);
    if (!lock.tryLock(60000))
        return false;
    // Loaded only once the lock is held. A tree read earlier could lack another process's change,
    // and saving it would undo that change.
    Hive hive = loadHive(root);
    if (!hive.readable)
        return false;
    // True here means "nothing to write", not "done". Callers that must tell the two apart set a
    // flag of their own inside change.
    if (!change(hive.root))
        return true;
    return saveHive(root, hive.root);
}

// Leading, trailing and doubled backslashes vanish: "\Software\\App\" gives Software and App. An
// empty key gives no parts, which stands for the root.
QStringList splitPath(const QString &key) { return key.split(QLatin1Char('\\'), Qt::SkipEmptyParts); }

// Follows parts downwards, ignoring case. With no parts it answers the root itself, so a null
// result always means a missing key.
RegKey *findKey(RegKey &root, const QStringList &parts)
{
    RegKey *k = &root;
    for (const QString &p : parts) {
        k = k->child(p);
        if (!k)
            return nullptr;
    }
    return k;
}

// Adds whatever is missing along the path and leaves existing keys as they are, so calling it for
// a complete path changes nothing.
RegKey *createKey(RegKey &root, const QStringList &parts)
{
    RegKey *k = &root;
    for (const QString &p : parts) {
        RegKey *c = k->child(p);
        if (!c) {
            RegKey fresh;
            fresh.name = p;
            k->keys.push_back(std::move(fresh));
            // The pointer is taken after push_back, which may move the siblings in memory. k
            // itself stays valid, since it lies in its parent's vector and not in the one that
            // grew.
            c = &k->keys.back();
        }
        k = c;
    }
    return k;
}

// The stored spelling of an existing path.
QString storedPath(RegKey &root, const QStringList &parts)
{
    // Should any part be missing, the path comes back as it was asked for.
    QStringList names;
    RegKey *k = &root;
    for (const QString &p : parts) {
        k = k->child(p);
        if (!k)
            return parts.join(QLatin1Char('\\'));
        names << k->name;
    }
    return names.join(QLatin1Char('\\'));
}

[[noreturn]] void raise(const char *format, const QString &name)
{
    throw ERegistryException(QString::fromLatin1(format).arg(name));
}

// Size in bytes as Windows counts it: two per UTF-16 unit, with the terminator included. "abc"
// gives (3 + 1) * 2 = 8, an empty string 2.
int stringSize(const QString &s) { return int((s.size() + 1) * 2); }

// The byte order is fixed, so the stored bytes do not depend on the machine. ReadFloat undoes
// exactly this.
QByteArray doubleBytes(double value)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// Day 0 of the date numbers; 1900-01-01 is therefore day 2.
const QDate kDateBase(1899, 12, 30);

} // namespace

// ---- Files -------------------------------------------------------------------

QString RegistryFolder()
{
    // Asked for at every call, so a change of the variable takes effect with the next operation,
    // also for a TRegistry that already exists.
    const QString env = qEnvironmentVariable("NUV_REGISTRY_ROOT");
    if (!env.isEmpty())
        return NormalizePath(env);
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/nuv/registry");
}

// The name is part of the hive's file name, so changing it would detach the stored file. Other
// roots get eight hex digits: 0x80000005 becomes HKEY_80000005.
QString HiveName(HKEY root)
{
    switch (root) {
    case HKEY_CLASSES_ROOT: return QStringLiteral("HKEY_CLASSES_ROOT");
    case HKEY_CURRENT_USER: return QStringLiteral("HKEY_CURRENT_USER");
    case HKEY_LOCAL_MACHINE: return QStringLiteral("HKEY_LOCAL_MACHINE");
    case HKEY_USERS: return QStringLiteral("HKEY_USERS");
    default: break;
    }
    return QStringLiteral("HKEY_%1").arg(root, 8, 16, QLatin1Char('0'));
}

QString HiveFilePath(HKEY root) { return RegistryFolder() + QLatin1Char('/') + HiveName(root) + QStringLiteral(".json"); }

// Loads and parses the whole file for this answer, and logs the warning again when the hive is
// unusable. A missing file counts as readable.
bool IsHiveReadable(HKEY root) { return loadHive(root).readable; }

QString HiveProblem(HKEY root) { return loadHive(root).problem; }

double DateTimeToValue(const QDateTime &value)
{
    // The number carries no time zone; it stands for local wall-clock time.
    const QDateTime local = value.toLocalTime();
    // 1900-01-01 12:00 gives 2 + 0.5 = 2.5. 1899-12-29 06:00 gives days -1 and fraction 0.25,
    // hence -1.25 and not -0.75.
    const double days = double(kDateBase.daysTo(local.date()));
    const double fraction = local.time().msecsSinceStartOfDay() / 86400000.0;
    // Before 1899-12-30 the fraction still counts forward from midnight.
    return days < 0 ? days - fraction : days + fraction;
}

QDateTime ValueToDateTime(double value)
{
    // TDateTime: the whole part counts days, the fraction (its absolute value,
    // also before 1899) the time of day.
    const double days = std::trunc(value);
    // For -1.25, trunc gives -1 and this gives 0.25, which is 06:00 on 1899-12-29. Using floor
    // would land on the wrong day.
    const double fraction = std::fabs(value - days);
    // Rounded because most times have no exact binary fraction; cutting off could lose a
    // millisecond. A fraction just below 1 may round to 86400000, which addMSecs carries into the
    // next day.
    const qint64 ms = qint64(std::llround(fraction * 86400000.0));
    QDateTime result(kDateBase.addDays(qint64(days)), QTime(0, 0));
    return result.addMSecs(ms);
}

// ---- TRegistry ---------------------------------------------------------------

TRegistry::TRegistry(quint32 access) : m_access(access) {}

TRegistry::~TRegistry() = default;

// The open path belongs to the old root's hive, so it is closed before the root changes.
void TRegistry::SetRootKey(HKEY root)
{
    CloseKey();
    m_root = root;
}

// A leading backslash, or no open key, makes key count from the root. With Software\App open,
// "Files" becomes Software\App\Files, "\Other" becomes Other, and an empty key means the open key
// itself.
QString TRegistry::absolute(const QString &key) const
{
    QStringList parts;
    if (!key.startsWith(QLatin1Char('\\')) && m_open)
        parts = splitPath(m_path);
    parts += splitPath(key);
    return parts.join(QLatin1Char('\\'));
}

// Both halves are needed: the first looks only at file and folder permissions, the second at
// whether the content can be loaded.
bool TRegistry::CanWriteHive() const { return hiveWritable(m_root) && IsHiveReadable(m_root); }

// The state changes only after everything has succeeded, so a failed open leaves the key opened
// before still open. parts must be worked out first, because absolute() uses the path that
// CloseKey clears.
bool TRegistry::openWith(const QString &key, quint32 access, bool canCreate)
{
    const QStringList parts = splitPath(absolute(key));
    // Asking for write rights on a hive that cannot be written fails here, even when the key
    // exists and could be read.
    if ((access & KEY_WRITE_RIGHTS) && !CanWriteHive())
        return false;
    Hive hive = loadHive(m_root);
    QString path;
    if (findKey(hive.root, parts)) {
        // Keeps the stored spelling: opening "software\APP" when the file says Software\App sets
        // m_path to the latter.
        path = storedPath(hive.root, parts);
    } else {
        if (!canCreate)
            return false;
        // The key may have been created by another process since loadHive above. The callback then
        // reports no change and nothing is written, but modifyHive still answers true and the open
        // succeeds.
        const bool created = modifyHive(m_root, [&](RegKey &root) {
            const bool existed = findKey(root, parts) != nullptr;
            createKey(root, parts);
            path = storedPath(root, parts);
            return !existed;
        });
        if (!created)
            return false;
    }
    CloseKey();
    m_open = true;
    // These rights hold for value changes while the key is open; m_access applies when none is.
    m_openAccess = access;
    m_path = path;
    return true;
}

bool TRegistry::OpenKey(const QString &key, bool canCreate) { return openWith(key, m_access, canCreate); }

bool TRegistry::OpenKeyReadOnly(const QString &key)
{
    // This stays in force, even when the open fails: later OpenKey calls on this object ask for
    // KEY_READ too.
    m_access = KEY_READ;
    return openWith(key, KEY_READ, false);
}

// Unlike OpenKeyReadOnly, the rights given here apply to this opening alone and leave m_access as
// it was.
bool TRegistry::OpenKeyWithAccess(const QString &key, quint32 access, bool canCreate)
{
    return openWith(key, access, canCreate);
}

// With the path empty, later calls work on the root of the hive.
void TRegistry::CloseKey()
{
    m_open = false;
    m_openAccess = 0;
    m_path.clear();
}

// An existing key counts as success, because a callback that changes nothing still makes
// modifyHive answer true. Failing to lock, load or save raises. The new key is not opened.
bool TRegistry::CreateKey(const QString &key)
{
    const QStringList parts = splitPath(absolute(key));
    const bool ok = modifyHive(m_root, [&](RegKey &root) {
        if (findKey(root, parts))
            return false;
        createKey(root, parts);
        return true;
    });
    if (!ok)
        raise("Failed to create key %1", key);
    // parts is already absolute. Without the leading backslash an open key's path would be put in
    // front of it a second time.
    return KeyExists(QLatin1Char('\\') + parts.join(QLatin1Char('\\')));
}

bool TRegistry::DeleteKey(const QString &key)
{
    const QStringList parts = splitPath(absolute(key));
    if (parts.isEmpty())
        return false;  // the hive's root cannot go
    // Needed because modifyHive also answers true when the callback found nothing to delete.
    bool found = false;
    const bool ok = modifyHive(m_root, [&](RegKey &root) {
        RegKey *parent = findKey(root, parts.mid(0, parts.size() - 1));
        if (!parent)
            return false;
        for (auto it = parent->keys.begin(); it != parent->keys.end(); ++it) {
            if (it->name.compare(parts.last(), Qt::CaseInsensitive) == 0) {
                // Takes the whole subtree along. The erase invalidates the iterator, so the loop
                // must be left at once.
                parent->keys.erase(it);
                found = true;
                return true;
            }
        }
        return false;
    });
    if (!ok || !found)
        return false;
    // Deleting the open key (or a parent of it) closes it.
    if (m_open) {
        // The added backslash makes whole names compare: deleting Software\App closes
        // Software\App\Files but not Software\Apple.
        const QString open = m_path + QLatin1Char('\\');
        const QString gone = parts.join(QLatin1Char('\\')) + QLatin1Char('\\');
        if (open.startsWith(gone, Qt::CaseInsensitive))
            CloseKey();
    }
    return true;
}

// An unusable hive has an empty root, so every key but the root itself is reported as missing.
bool TRegistry::KeyExists(const QString &key) const
{
    Hive hive = loadHive(m_root);
    return findKey(hive.root, splitPath(absolute(key))) != nullptr;
}

// Moves or, without deleteOld, copies a key with its whole subtree. The target must not exist, and
// its missing parents are created. False covers refusals and failed writes alike.
bool TRegistry::MoveKey(const QString &oldName, const QString &newName, bool deleteOld)
{
    const QStringList from = splitPath(absolute(oldName));
    const QStringList to = splitPath(absolute(newName));
    if (from.isEmpty() || to.isEmpty())
        return false;
    // A key cannot move into itself.
    const QString f = from.join(QLatin1Char('\\')) + QLatin1Char('\\');
    // As in DeleteKey, the closing backslash lets App move to Apple but not to App\Sub. The
    // comparison ignores case, so App to APP is refused as well.
    const QString t = to.join(QLatin1Char('\\')) + QLatin1Char('\\');
    if (t.startsWith(f, Qt::CaseInsensitive))
        return false;
    bool moved = false;
    const bool ok = modifyHive(m_root, [&](RegKey &root) {
        RegKey *source = findKey(root, from);
        if (!source || findKey(root, to))
            return false;
        // Copied first, since the erase and createKey below can move or destroy what source points
        // to.
        RegKey copy = *source;
        if (deleteOld) {
            // Cannot be null here: source was found below it, and from is not empty.
            RegKey *parent = findKey(root, from.mid(0, from.size() - 1));
            for (auto it = parent->keys.begin(); it != parent->keys.end(); ++it)
                if (it->name.compare(from.last(), Qt::CaseInsensitive) == 0) {
                    parent->keys.erase(it);
                    break;
                }
        }
        RegKey *target = createKey(root, to);
        // The assignment replaces the whole key, name included, so the new name is saved and put
        // back.
        const QString name = target->name;
        *target = std::move(copy);
        target->name = name;
        moved = true;
        return true;
    });
    return ok && moved;
}

// Values ------------------------------------------------------------------------

namespace {

// Copy of the value named name of the key at path (nullopt when missing).
std::optional<RegValue> readValue(HKEY root, const QString &path, const QString &name)
{
    // The tree lives only as long as this local, which is why a copy is returned and not a
    // pointer.
    Hive hive = loadHive(root);
    RegKey *key = findKey(hive.root, splitPath(path));
    if (!key)
        return std::nullopt;
    RegValue *v = key->value(name);
    if (!v)
        return std::nullopt;
    return *v;
}

// Copy of the value named name, which must be there and of the type.
RegValue requiredValue(HKEY root, const QString &path, const QString &name, TRegDataType type)
{
    // A missing value and a wrong type raise different messages. The type must match exactly;
    // nothing is converted.
    const auto v = readValue(root, path, name);
    if (!v)
        raise("Failed to get data for '%1'", name);
    if (v->type != type)
        raise("Invalid data type for '%1'", name);
    return *v;
}

} // namespace

bool TRegistry::ValueExists(const QString &name) const { return readValue(m_root, m_path, name).has_value(); }

bool TRegistry::DeleteValue(const QString &name)
{
    // The open key's rights count when there is one, otherwise those of the object.
    if (!((m_open ? m_openAccess : m_access) & KEY_SET_VALUE))
        return false;
    bool found = false;
    const bool ok = modifyHive(m_root, [&](RegKey &root) {
        // Looked up again under the lock, as another process may have deleted the key since it was
        // opened.
        RegKey *key = findKey(root, splitPath(m_path));
        if (!key)
            return false;
        for (qsizetype i = 0; i < key->values.size(); ++i)
            if (key->values.at(i).name.compare(name, Qt::CaseInsensitive) == 0) {
                key->values.removeAt(i);
                found = true;
                return true;
            }
        return false;
    });
    return ok && found;
}

// Refusals are silent: no right to write, a missing key or value, or a new name that is already
// taken all leave things as they were.
void TRegistry::RenameValue(const QString &oldName, const QString &newName)
{
    if (!((m_open ? m_openAccess : m_access) & KEY_SET_VALUE))
        return;
    modifyHive(m_root, [&](RegKey &root) {
        RegKey *key = findKey(root, splitPath(m_path));
        if (!key || !key->value(oldName))
            return false;
        // Names that differ only in case are let through; otherwise the value would find itself
        // under the new name and block its own renaming.
        if (oldName.compare(newName, Qt::CaseInsensitive) != 0 && key->value(newName))
            return false;
        key->value(oldName)->name = newName;
        return true;
    });
}

// REG_NONE is the answer for a missing value as well as for one stored without a known type.
TRegDataType TRegistry::GetDataType(const QString &name) const
{
    const auto v = readValue(m_root, m_path, name);
    return v ? v->type : REG_NONE;
}

// Sizes in bytes as Windows would store the data; -1 tells a missing value from an empty one.
int TRegistry::GetDataSize(const QString &name) const
{
    const auto v = readValue(m_root, m_path, name);
    if (!v)
        return -1;
    switch (v->type) {
    case REG_SZ:
    case REG_EXPAND_SZ: return stringSize(v->text);
    case REG_DWORD: return 4;
    case REG_BINARY: return int(v->binary.size());
    case REG_MULTI_SZ: {
        // Starts with the extra terminator that closes the list. "a" and "bc" give 2 + 4 + 6 = 12,
        // an empty list 2.
        int size = 2;
        for (const QString &s : v->multi)
            size += stringSize(s);
        return size;
    }
    case REG_NONE: break;
    }
    return 0;
}

// In stored order. A missing key gives an empty list, just as a key without values does.
QStringList TRegistry::GetValueNames() const
{
    Hive hive = loadHive(m_root);
    RegKey *key = findKey(hive.root, splitPath(m_path));
    QStringList names;
    if (key)
        for (const RegValue &v : key->values)
            names << v.name;
    return names;
}

QStringList TRegistry::GetKeyNames() const
{
    Hive hive = loadHive(m_root);
    RegKey *key = findKey(hive.root, splitPath(m_path));
    QStringList names;
    if (key)
        for (const RegKey &k : key->keys)
            names << k.name;
    return names;
}

bool TRegistry::HasSubKeys() const { return !GetKeyNames().isEmpty(); }

// Reads -----------------------------------------------------------------------------

QString TRegistry::ReadString(const QString &name) const
{
    // A missing value gives a null string here, while the typed reads below raise. Both string
    // types are accepted, and REG_EXPAND_SZ text comes back with its variables unexpanded.
    const auto v = readValue(m_root, m_path, name);
    if (!v)
        return QString();
    if (v->type != REG_SZ && v->type != REG_EXPAND_SZ)
        raise("Invalid data type for '%1'", name);
    return v->text;
}

qint32 TRegistry::ReadInteger(const QString &name) const
{
    // The cast brings back the sign that WriteInteger folded away: 4294967295 reads as -1.
    return qint32(requiredValue(m_root, m_path, name, REG_DWORD).dword);
}

bool TRegistry::ReadBool(const QString &name) const { return ReadInteger(name) != 0; }

double TRegistry::ReadFloat(const QString &name) const
{
    const QByteArray data = requiredValue(m_root, m_path, name, REG_BINARY).binary;
    // REG_BINARY can have any length, so the size is the only sign that the data may be a double.
    // The check also keeps the conversion below from reading past the end.
    if (data.size() != 8)
        raise("Invalid data type for '%1'", name);
    return qFromLittleEndian<double>(data.constData());
}

double TRegistry::ReadDateTimeValue(const QString &name) const { return ReadFloat(name); }

QDateTime TRegistry::ReadDateTime(const QString &name) const { return ValueToDateTime(ReadFloat(name)); }

QByteArray TRegistry::ReadBinaryData(const QString &name) const
{
    return requiredValue(m_root, m_path, name, REG_BINARY).binary;
}

QStringList TRegistry::ReadMultiString(const QString &name) const
{
    return requiredValue(m_root, m_path, name, REG_MULTI_SZ).multi;
}

// Writes ----------------------------------------------------------------------------

namespace {

// The one way in which the Write methods store a value; each failure raises. value is taken by
// copy because the callback changes its name.
void writeValue(HKEY root, bool open, quint32 openAccess, quint32 access, const QString &path, RegValue value)
{
    const quint32 rights = open ? openAccess : access;
    if (!(rights & KEY_SET_VALUE))
        raise("Failed to set data for '%1'", value.name);
    bool keyFound = false;
    const bool ok = modifyHive(root, [&](RegKey &hiveRoot) {
        RegKey *key = findKey(hiveRoot, splitPath(path));
        if (!key)
            return false;  // deleted meanwhile: Windows fails the write too
        keyFound = true;
        if (RegValue *existing = key->value(value.name)) {
            // An existing value keeps its spelling while type and data are replaced together, so
            // writing under another type leaves nothing of the old one.
            value.name = existing->name;
            *existing = value;
        } else {
            key->values.append(value);
        }
        return true;
    });
    // ok alone is not enough: it is also true when the key was gone and nothing was written.
    if (!ok || !keyFound)
        raise("Failed to set data for '%1'", value.name);
}

} // namespace

void TRegistry::WriteString(const QString &name, const QString &value)
{
    RegValue v;
    v.name = name;
    v.type = REG_SZ;
    v.text = value;
    writeValue(m_root, m_open, m_openAccess, m_access, m_path, v);
}

void TRegistry::WriteExpandString(const QString &name, const QString &value)
{
    RegValue v;
    v.name = name;
    v.type = REG_EXPAND_SZ;
    v.text = value;
    writeValue(m_root, m_open, m_openAccess, m_access, m_path, v);
}

void TRegistry::WriteInteger(const QString &name, qint32 value)
{
    RegValue v;
    v.name = name;
    v.type = REG_DWORD;
    // Negative numbers wrap: -1 is stored as 4294967295.
    v.dword = quint32(value);
    writeValue(m_root, m_open, m_openAccess, m_access, m_path, v);
}

void TRegistry::WriteBool(const QString &name, bool value) { WriteInteger(name, value ? 1 : 0); }

// Stored as eight bytes of REG_BINARY, so GetDataType reports that type and ReadBinaryData can
// read the value too.
void TRegistry::WriteFloat(const QString &name, double value) { WriteBinaryData(name, doubleBytes(value)); }

void TRegistry::WriteDateTimeValue(const QString &name, double value) { WriteFloat(name, value); }

void TRegistry::WriteDateTime(const QString &name, const QDateTime &value)
{
    // Goes in as local time without a zone, so ReadDateTime on a machine in another zone shows the
    // same clock time, not the same instant.
    WriteFloat(name, DateTimeToValue(value));
}

void TRegistry::WriteBinaryData(const QString &name, const QByteArray &value)
{
    RegValue v;
    v.name = name;
    v.type = REG_BINARY;
    v.binary = value;
    writeValue(m_root, m_open, m_openAccess, m_access, m_path, v);
}

void TRegistry::WriteMultiString(const QString &name, const QStringList &value)
{
    RegValue v;
    v.name = name;
    v.type = REG_MULTI_SZ;
    v.multi = value;
    writeValue(m_root, m_open, m_openAccess, m_access, m_path, v);
}

} // namespace Win
