#include "XeStandin/XeTools.h"

#include "Platform/Win/WinFiles.h"
#include "Platform/Win/WinRegistry.h"
#include "Platform/Win/WinServices.h"
#include "XeStandin/XeFunctions.h"
#include "XeStandin/XeInstance.h"
#include "XeStandin/XeScript.h"
#include "XeStandin/XeServerSession.h"
#include "XeStandin/XeSessionRegistry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTextStream>

namespace xe {

namespace {

// The stream is built at the first call and shared from then on. It is buffered separately from
// err(), so where the order of the two matters this one must be flushed first, as sqlCmd does
// before it reports an error.
QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

// Compares without regard to case but returns the name as it is registered, so messages and later
// service calls use that spelling whatever the user typed. An empty result means there is no such
// service.
QString findService(const QString &name)
{
    for (const QString &s : Win::ServiceNames())
        if (s.compare(name, Qt::CaseInsensitive) == 0)
            return s;
    return QString();
}

// Turns one result cell into text for the tab-separated output of sqlCmd. NULL becomes an empty
// text, so it shows as nothing between two tabs and looks the same as an empty string.
QString valueText(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QString();
    switch (v.typeId()) {
    case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::Double:
    case QMetaType::LongLong: return NumberToText(v);
    // Binary values show as upper-case hex digits, two for each byte: the bytes 10 and 255 print
    // as 0AFF.
    case QMetaType::QByteArray: return QString::fromLatin1(v.toByteArray().toHex().toUpper());
    default: return v.toString();
    }
}

// A parsed command line. Error is empty when parsing succeeded; callers must test it before they
// use the rest, because parseOptions stops at the first problem and leaves the later arguments
// unread.
struct Options {
    // Option name without its dashes, to the values given for it in command-line order. Options
    // that may be repeated, such as --schema and --role, read the whole list.
    QHash<QString, QStringList> Values;
    QStringList Positional;
    QString Error;
    // The first value wins when an option is repeated: --root A --root B gives A. An option that
    // was not given yields an empty text, so callers that must tell the two cases apart ask Has.
    QString One(const QString &name) const { return Values.value(name).value(0); }
    // Tests presence, not content. Flags depend on this, since a bare --sysdba is stored with an
    // empty value.
    bool Has(const QString &name) const { return Values.contains(name); }
};

// Accepts both --name value and --name=value. withValue lists the options that take a value and
// flags those that stand alone; a name in neither list is an error. Arguments that do not start
// with two dashes are collected as positional ones.
Options parseOptions(const QStringList &args, const QStringList &withValue, const QStringList &flags)
{
    Options o;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a.startsWith(QLatin1String("--"))) {
            QString name = a.mid(2);
            QString value;
            const int eq = name.indexOf(u'=');
            // Only the first equals sign separates name from value, so --password=a=b gives the
            // password a=b.
            if (eq >= 0) {
                value = name.mid(eq + 1);
                name = name.left(eq);
            } else if (withValue.contains(name)) {
                if (i + 1 >= args.size()) {
                    o.Error = QStringLiteral("--%1 needs a value").arg(name);
                    return o;
                }
                // The next argument is taken as it is, even when it starts with dashes, and the
                // loop index moves past it so that it is not parsed as an option of its own.
                value = args[++i];
            }
            if (!withValue.contains(name) && !flags.contains(name)) {
                o.Error = QStringLiteral("unknown option --%1").arg(name);
                return o;
            }
            o.Values[name] << value;
        } else {
            o.Positional << a;
        }
    }
    return o;
}

// Finds the registered instance and, when --root was given, insists that it is the one in that
// folder. An empty result means the reason has already been written to err(), so callers just
// return their exit code.
std::optional<XeInstance> instanceFor(const Options &o)
{
    std::optional<XeInstance> inst = XeInstance::Registered();
    // With an unusable hive nothing can be registered: registering again
    // would not help, repairing the hive would.
    const QString hiveProblem = Win::HiveProblem(Win::HKEY_LOCAL_MACHINE);
    if (!hiveProblem.isEmpty()) {
        err() << "xe-standin: " << hiveProblem << "; then run xe-standin register --root DIR again\n";
        return std::nullopt;
    }
    if (o.Has(QStringLiteral("root"))) {
        // Both paths are made comparable first: the user's is normalized and made absolute, both
        // are cleaned, and case is ignored as Windows does. A relative --root or one with a
        // trailing slash therefore still matches.
        const QString root = QDir::cleanPath(QFileInfo(Win::NormalizePath(o.One(QStringLiteral("root")))).absoluteFilePath());
        if (!inst || QDir::cleanPath(inst->Root()).compare(root, Qt::CaseInsensitive) != 0) {
            err() << "xe-standin: no instance under " << root << " is registered here "
                  << "(run: xe-standin register --root " << root << ")\n";
            return std::nullopt;
        }
    }
    if (!inst)
        err() << "xe-standin: no Oracle XE instance is registered (NUV_REGISTRY_ROOT)\n";
    return inst;
}

// Draws 16 characters from the system's random generator. The alphabet leaves out I, O, l, 0 and
// 1, which are easily misread when the password is copied by hand.
QString randomPassword()
{
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    QString pw;
    // sizeof counts the terminating zero of the array, hence the minus one; bounded excludes its
    // upper limit, so every index falls on a real character.
    for (int i = 0; i < 16; ++i)
        pw += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet) - 1))]);
    return pw;
}

// Takes the instance's registry keys, its two services and its drive root away again. The files
// stay; create deletes the ORACLEXE folder itself after calling this.
void unregister(const XeInstance &inst)
{
    Win::TRegistry reg;
    reg.SetRootKey(Win::HKEY_LOCAL_MACHINE);
    reg.DeleteKey(XeInstance::OracleKeyPath());
    reg.DeleteKey(XeInstance::ServerKeyPath());
    Win::UnregisterService(inst.ServiceName());
    Win::UnregisterService(XeInstance::ListenerServiceName());
    Win::UnregisterDriveRoot(inst.Root());
}

// Runs a schema file as user; false (with the failing command reported)
// on the first error.
bool runSchema(const QString &file, const QString &user, const QString &password)
{
    QFile f(Win::ResolvePath(file));
    if (!f.open(QIODevice::ReadOnly)) {
        err() << "xe-standin: cannot read " << file << "\n";
        return false;
    }
    const QString text = QString::fromUtf8(f.readAll());
    // Logs on as the given user, not as SYS, so the objects a schema file creates without naming
    // an owner belong to that user. One session runs the whole file.
    std::unique_ptr<XeSession> s = XeSession::Logon(user, password, QString());
    for (const XeScriptCommand &c : SplitSqlPlusScript(text)) {
        // Statements are executed as they come out of the splitter, so a command to run the buffer
        // has nothing left to do; obeying it would run the same statement twice.
        if (c.K == XeScriptCommand::RunBuffer)
            continue;
        if (c.K == XeScriptCommand::SqlPlus) {
            // Only the first word decides, in upper case: "set define off" is looked up as SET.
            // These commands concern display or script handling and are skipped. Abbreviated forms
            // are not recognized and end in the error below.
            const QString w = c.Text.section(u' ', 0, 0).toUpper();
            if (w == QLatin1String("SET") || w == QLatin1String("PROMPT") || w == QLatin1String("SPOOL") ||
                w == QLatin1String("WHENEVER") || w == QLatin1String("DEFINE") || w == QLatin1String("COLUMN"))
                continue;
            // Leaves the loop, not the function: what ran before EXIT is still committed and the
            // file counts as successful.
            if (w == QLatin1String("EXIT") || w == QLatin1String("QUIT"))
                break;
            err() << file << ":" << c.Line << ": the SQL*Plus command " << w << " cannot run in a schema file\n";
            return false;
        }
        QList<XeBind> binds;
        try {
            s->Execute(c.Text, binds);
        } catch (const XeError &e) {
            err() << file << ":" << c.Line << ": " << e.Message() << "\n";
            return false;
        }
    }
    // The only explicit commit. A failing command returns before it is reached.
    s->Commit();
    return true;
}

// Exit codes: 2 for a wrong command line, 1 when the instance cannot be made, 0 on success. The
// command line and the target folder are checked before anything is created.
int create(const QStringList &args)
{
    const Options o = parseOptions(args,
                                   {QStringLiteral("root"), QStringLiteral("user"), QStringLiteral("password"),
                                    QStringLiteral("sid"), QStringLiteral("sys-password"), QStringLiteral("schema"),
                                    QStringLiteral("role"), QStringLiteral("start-delay-ms")},
                                   {});
    if (!o.Error.isEmpty()) {
        err() << "xe-standin create: " << o.Error << "\n";
        return 2;
    }
    if (!o.Has(QStringLiteral("root")) || !o.Has(QStringLiteral("user")) || !o.Has(QStringLiteral("password"))) {
        err() << "usage: xe-standin create --root DIR --user NAME --password PW [--sid XE] [--sys-password PW] "
                 "[--schema FILE]... [--role ROLE]... [--start-delay-ms N]\n";
        return 2;
    }
    XeCreateOptions c;
    c.Root = o.One(QStringLiteral("root"));
    c.User = o.One(QStringLiteral("user"));
    c.Password = o.One(QStringLiteral("password"));
    if (o.Has(QStringLiteral("sid")))
        c.Sid = o.One(QStringLiteral("sid"));
    c.Roles = o.Values.value(QStringLiteral("role"));
    // A missing or non-numeric delay converts to 0, which means no delay.
    c.StartDelayMs = o.One(QStringLiteral("start-delay-ms")).toInt();
    bool printSys = false;
    c.SysPassword = o.One(QStringLiteral("sys-password"));
    // The SYS password is looked for in the option, then in the environment, and only then made
    // up. An empty --sys-password counts as not given.
    if (c.SysPassword.isEmpty())
        c.SysPassword = qEnvironmentVariable("XE_STANDIN_SYS_PASSWORD");
    if (c.SysPassword.isEmpty()) {
        c.SysPassword = randomPassword();
        // Only a generated password is printed, because the user has no other way to learn it; one
        // that was supplied is not echoed.
        printSys = true;
    }
    // Tested before HoldsInstance so that the remains of an interrupted create get the message
    // that says what to remove, instead of the plain refusal.
    if (XeInstance::IsHalfMade(c.Root)) {
        err() << "xe-standin create: " << c.Root << " holds an Oracle XE instance whose create did not finish; "
              << "remove " << c.Root << "/ORACLEXE and create it again\n";
        return 1;
    }
    if (XeInstance::HoldsInstance(c.Root)) {
        err() << "xe-standin create: " << c.Root << " already holds an Oracle XE instance\n";
        return 1;
    }
    // Declared outside the try block so that the handler can tell how far things got. It stays
    // empty when Create itself throws, and the clean-up is then skipped.
    std::optional<XeInstance> made;
    try {
        made = XeInstance::Create(c);
        for (const QString &schema : o.Values.value(QStringLiteral("schema"))) {
            // runSchema has already reported the failing command and its line. The exception adds
            // the file's name and leads into the same clean-up as any other failure.
            if (!runSchema(schema, c.User, c.Password))
                throw Exception(QStringLiteral("the schema file %1 failed").arg(schema));
        }
        // Comes after the last schema file, so that an instance is marked as finished only once
        // its schemas are loaded. A process that dies earlier leaves one that register and status
        // report as incomplete.
        made->FinishCreate();
    } catch (const Exception &e) {
        err() << "xe-standin create: " << e.Message() << "\n";
        if (made) {
            // Nothing half-made stays behind: the folder can be used again.
            unregister(*made);
            QDir(made->Root() + QStringLiteral("/ORACLEXE")).removeRecursively();
        }
        return 1;
    }
    out() << "Oracle XE instance " << made->Sid() << " created under " << made->Root() << "\n";
    out() << "Oracle home: " << made->OracleHome() << "\n";
    if (printSys)
        out() << "SYS password: " << c.SysPassword << "\n";
    out().flush();
    return 0;
}

// Registers an instance that already exists on disk under --root. The folder is looked up directly
// and not through instanceFor, since the registry need not know the instance yet.
int registerCmd(const QStringList &args)
{
    const Options o = parseOptions(args, {QStringLiteral("root"), QStringLiteral("start-delay-ms")}, {});
    if (!o.Error.isEmpty() || !o.Has(QStringLiteral("root"))) {
        err() << "usage: xe-standin register --root DIR [--start-delay-ms N]\n";
        return 2;
    }
    std::optional<XeInstance> inst = XeInstance::AtRoot(o.One(QStringLiteral("root")));
    if (!inst) {
        err() << "xe-standin register: no Oracle XE instance under " << o.One(QStringLiteral("root")) << "\n";
        return 1;
    }
    if (XeInstance::IsHalfMade(inst->Root())) {
        err() << "xe-standin register: the Oracle XE instance under " << inst->Root()
              << " was not completely created (its create was interrupted); remove " << inst->Root()
              << "/ORACLEXE and run xe-standin create again\n";
        return 1;
    }
    try {
        // Passes -1 when the option is absent, which keeps "not given" distinct from an explicit
        // delay of 0.
        inst->Register(o.Has(QStringLiteral("start-delay-ms")) ? o.One(QStringLiteral("start-delay-ms")).toInt() : -1);
    } catch (const Exception &e) {
        err() << "xe-standin register: " << e.Message() << "\n";
        return 1;
    }
    // The registration stands even if the database does not open: the reason goes to standard
    // error and the exit code is still 0. Scripts that need an open database have to look at the
    // status output as well.
    if (inst->DbState() != XeDbState::Open)
        err() << "xe-standin register: the database did not open:\n" << inst->OpenError() << "\n";
    out() << "Oracle XE instance " << inst->Sid() << " registered at " << inst->Root() << "\n";
    return 0;
}

// Runs one statement, given as the single positional argument, in a session of its own. The shell
// must therefore pass the statement quoted as one argument.
int sqlCmd(const QStringList &args)
{
    const Options o = parseOptions(args,
                                   {QStringLiteral("root"), QStringLiteral("user"), QStringLiteral("password"),
                                    QStringLiteral("database")},
                                   {QStringLiteral("sysdba")});
    if (!o.Error.isEmpty() || o.Positional.size() != 1 || !o.Has(QStringLiteral("user"))) {
        err() << "usage: xe-standin sql [--root DIR] --user NAME --password PW [--database NAME] [--sysdba] STATEMENT\n";
        return 2;
    }
    // Only the check is wanted here. Logon is not handed the instance, so this call serves to
    // report a missing or different one before a logon is tried.
    if (!instanceFor(o))
        return 1;
    try {
        std::unique_ptr<XeSession> s = XeSession::Logon(o.One(QStringLiteral("user")), o.One(QStringLiteral("password")),
                                                        o.One(QStringLiteral("database")), o.Has(QStringLiteral("sysdba")));
        // Server output exists only on this kind of session. The cast gives null for another kind,
        // and the statement then runs without it. Output is switched on before Execute so that
        // lines written by the statement are kept.
        auto *server = dynamic_cast<XeServerSession *>(s.get());
        if (server)
            server->SetOutputEnabled(true);
        QList<XeBind> binds;
        const XeResult r = s->Execute(o.Positional.first(), binds);
        for (const QVariantList &row : r.Rows) {
            QStringList cells;
            for (const QVariant &v : row)
                cells << valueText(v);
            out() << cells.join(u'\t') << "\n";
        }
        if (server) {
            QString line;
            while (server->TakeOutputLine(line))
                out() << line << "\n";
        }
        // Changes are committed only after rows and output lines have been written to the stream.
        // If the commit fails, the user sees the rows followed by the error, and the exit code is
        // 1.
        s->Commit();
        s->Disconnect();
    } catch (const XeError &e) {
        // Pushes out the rows already written, so that the error message appears after them.
        out().flush();
        err() << e.Message() << "\n";
        return 1;
    }
    return 0;
}

QString serviceStateName(quint32 s)
{
    switch (s) {
    case Win::SERVICE_RUNNING: return QStringLiteral("RUNNING");
    case Win::SERVICE_STOPPED: return QStringLiteral("STOPPED");
    case Win::SERVICE_START_PENDING: return QStringLiteral("START_PENDING");
    case Win::SERVICE_STOP_PENDING: return QStringLiteral("STOP_PENDING");
    case Win::SERVICE_PAUSED: return QStringLiteral("PAUSED");
    default: return QStringLiteral("UNKNOWN");
    }
}

// Returns 1 when there is no usable instance or its create was interrupted, and 0 otherwise, even
// if the database is shut down. A script has to read the database line to learn its state.
int statusCmd(const QStringList &args)
{
    const Options o = parseOptions(args, {QStringLiteral("root")}, {});
    if (!o.Error.isEmpty()) {
        err() << "usage: xe-standin status [--root DIR]\n";
        return 2;
    }
    std::optional<XeInstance> inst = instanceFor(o);
    if (!inst)
        return 1;
    if (XeInstance::IsHalfMade(inst->Root())) {
        out() << "instance: " << inst->Sid() << " at " << inst->Root() << "\n";
        out() << "database: INCOMPLETE (its create was interrupted; remove " << inst->Root()
              << "/ORACLEXE and run xe-standin create again)\n";
        return 1;
    }
    out() << "instance: " << inst->Sid() << " at " << inst->Root() << "\n";
    out() << "Oracle home: " << inst->OracleHome() << "\n";
    out() << "service " << inst->ServiceName() << ": " << serviceStateName(inst->ServiceState()) << "\n";
    QString db = DbStateName(inst->DbState());
    // A start delay is stored as an Open state plus the time from which it holds. Until then the
    // state is shown as OPENING: with a delay of 5000, that is the first five seconds after the
    // start.
    if (inst->DbState() == XeDbState::Open && QDateTime::currentMSecsSinceEpoch() < inst->OpenAfterMs())
        db = QStringLiteral("OPENING");
    out() << "database: " << db << "\n";
    // The last error may span several lines; they are joined with semicolons to keep the report at
    // one line per item.
    if (!inst->OpenError().isEmpty())
        out() << "last open error: " << inst->OpenError().replace(u'\n', QLatin1String("; ")) << "\n";
    out() << "listener LISTENER (" << XeInstance::ListenerServiceName() << "): " << serviceStateName(inst->ListenerState()) << "\n";
    const QList<XeSessionInfo> sessions = XeSessionRegistry(inst->SessionsDir()).LiveSessions();
    out() << "sessions: " << sessions.size() << "\n";
    for (const XeSessionInfo &s : sessions)
        out() << "  " << s.Sid << "," << s.Serial << "  " << s.UserName << "  " << s.Program << "  pid " << s.Process
              << (s.Killed ? "  KILLED" : "") << "\n";
    return 0;
}

} // namespace

// Exit code 1 means a wrong command line, 2 a request that was refused, 0 success. A service that
// belongs to the registered instance also has its database started or shut down; other services
// only change their recorded state.
int RunNet(const QStringList &arguments)
{
    const QString verb = arguments.value(0).toLower();
    // The remaining arguments are joined with spaces, so a service name containing spaces works
    // without quotes. One pair of enclosing quotes that reached the program is removed.
    QString name = arguments.mid(1).join(u' ').trimmed();
    if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"'))
        name = name.mid(1, name.size() - 2);
    if ((verb != QLatin1String("start") && verb != QLatin1String("stop")) || name.isEmpty()) {
        out() << "The syntax of this command is:\n\nNET\n    [ START | STOP ] service\n";
        return 1;
    }
    const QString service = findService(name);
    if (service.isEmpty()) {
        out() << "The service name is invalid.\n\nMore help is available by typing NET HELPMSG 2185.\n\n";
        return 2;
    }
    quint32 state = 0;
    Win::QueryServiceState(service, state);
    const std::optional<XeInstance> inst = XeInstance::Registered();
    const bool isInstance = inst && service.compare(inst->ServiceName(), Qt::CaseInsensitive) == 0;
    if (verb == QLatin1String("start")) {
        if (state == Win::SERVICE_RUNNING || state == Win::SERVICE_START_PENDING) {
            out() << "The requested service has already been started.\n\nMore help is available by typing NET HELPMSG 2182.\n\n";
            return 2;
        }
        out() << "The " << service << " service is starting.\n";
        // Shows the message before the database is opened, which may take a while.
        out().flush();
        if (!Win::SetServiceState(service, Win::SERVICE_START_PENDING)) {
            out() << "System error 5 has occurred.\n\nAccess is denied.\n\n";
            return 2;
        }
        if (isInstance) {
            // The service runs once the instance is started; opening the
            // database may still fail (a missing or damaged file).
            try {
                // The steps follow Oracle's startup order, beginning from a recorded Shutdown
                // state. An error ends the sequence at the step reached, so the Open state and its
                // delay are recorded only after Open has succeeded.
                inst->SetDbState(XeDbState::Shutdown);
                inst->StartNomount();
                inst->Mount();
                inst->Open();
                const int delay = inst->StartDelayMs();
                // Stores the moment the delay ends, in milliseconds since the epoch; 0 stands for
                // no delay. statusCmd compares the current time with it.
                inst->SetDbState(XeDbState::Open, delay > 0 ? QDateTime::currentMSecsSinceEpoch() + delay : 0);
            } catch (const XeError &e) {
                err() << e.Message() << "\n";
            }
        }
        Win::SetServiceState(service, Win::SERVICE_RUNNING);
        out() << "The " << service << " service was started successfully.\n\n";
        return 0;
    }
    // Only a stopped service is refused. A paused or still starting one goes through the normal
    // stop.
    if (state == Win::SERVICE_STOPPED) {
        out() << "The " << service << " service is not started.\n\nMore help is available by typing NET HELPMSG 3521.\n\n";
        return 2;
    }
    out() << "The " << service << " service is stopping.\n";
    out().flush();
    if (!Win::SetServiceState(service, Win::SERVICE_STOP_PENDING)) {
        out() << "System error 5 has occurred.\n\nAccess is denied.\n\n";
        return 2;
    }
    // Shutdown is left out when the database is already down. An error from it does not hold up
    // the service, which is set to stopped either way.
    if (isInstance && inst->DbState() != XeDbState::Shutdown) {
        try {
            inst->Shutdown();
        } catch (const XeError &) {
        }
    }
    Win::SetServiceState(service, Win::SERVICE_STOPPED);
    out() << "The " << service << " service was stopped successfully.\n\n";
    return 0;
}

// Without arguments it behaves as "status" for LISTENER. Commands and the listener name are
// matched without regard to case, and every failure returns 1.
int RunLsnrctl(const QStringList &arguments)
{
    const QString command = arguments.value(0, QStringLiteral("status")).toLower();
    const QString name = arguments.value(1, QStringLiteral("LISTENER"));
    out() << "\nLSNRCTL for 32-bit Windows: Version 10.2.0.1.0 - Production on "
          << QDateTime::currentDateTime().toString(QStringLiteral("dd-MMM-yyyy HH:mm:ss")).toUpper() << "\n\n"
          << "Copyright (c) 1991, 2005, Oracle.  All rights reserved.\n\n";
    if (name.compare(QLatin1String("LISTENER"), Qt::CaseInsensitive) != 0) {
        out() << "TNS-01101: Could not find service name " << name << "\n";
        return 1;
    }
    const QString service = findService(XeInstance::ListenerServiceName());
    // Starts as stopped, so a listener service that is not registered reads as not running. Only
    // "start" tells the two cases apart.
    quint32 state = Win::SERVICE_STOPPED;
    if (!service.isEmpty())
        Win::QueryServiceState(service, state);
    // A service that is still starting does not count as running.
    const bool running = state == Win::SERVICE_RUNNING;
    const QString connecting = QStringLiteral("Connecting to (DESCRIPTION=(ADDRESS=(PROTOCOL=IPC)(KEY=EXTPROC_FOR_XE)))\n");
    if (command == QLatin1String("start")) {
        if (service.isEmpty()) {
            out() << "TNS-12560: TNS:protocol adapter error\n TNS-00530: Protocol adapter error\n";
            return 1;
        }
        if (running) {
            out() << "TNS-01106: Listener using listener name LISTENER has already been started\n";
            return 1;
        }
        Win::SetServiceState(service, Win::SERVICE_RUNNING);
        out() << "Starting tnslsnr: please wait...\n\n" << connecting << "STATUS of the LISTENER\n------------------------\n"
              << "Alias                     LISTENER\nThe command completed successfully\n";
        return 0;
    }
    if (command == QLatin1String("stop")) {
        out() << connecting;
        if (!running) {
            out() << "TNS-12541: TNS:no listener\n TNS-12560: TNS:protocol adapter error\n";
            return 1;
        }
        Win::SetServiceState(service, Win::SERVICE_STOPPED);
        out() << "The command completed successfully\n";
        return 0;
    }
    if (command == QLatin1String("status") || command == QLatin1String("services")) {
        out() << connecting;
        if (!running) {
            out() << "TNS-12541: TNS:no listener\n TNS-12560: TNS:protocol adapter error\n";
            return 1;
        }
        out() << "STATUS of the LISTENER\n------------------------\nAlias                     LISTENER\n"
              << "Version                   TNSLSNR for 32-bit Windows: Version 10.2.0.1.0 - Production\n";
        // The instance is listed by the state of its service, not of its database: it appears here
        // even while the database is only mounted.
        const std::optional<XeInstance> inst = XeInstance::Registered();
        if (inst && inst->ServiceState() == Win::SERVICE_RUNNING)
            out() << "Services Summary...\nService \"" << inst->Sid() << "\" has 1 instance(s).\n  Instance \"" << inst->Sid()
                  << "\", status READY, has 1 handler(s) for this service...\n";
        else
            out() << "The listener supports no services\n";
        out() << "The command completed successfully\n";
        return 0;
    }
    if (command == QLatin1String("version") || command == QLatin1String("reload")) {
        out() << connecting << "The command completed successfully\n";
        return running ? 0 : 1;
    }
    out() << "NL-00853: undefined command \"" << command << "\".  Try \"help\"\n";
    return 1;
}

// The first argument selects the command, matched in lower case exactly; net and lsnrctl can be
// reached this way too. An unknown or missing command prints the usage and returns 2.
int RunXeStandin(const QStringList &arguments)
{
    const QString command = arguments.value(0);
    const QStringList rest = arguments.mid(1);
    int code = 2;
    if (command == QLatin1String("create"))
        code = create(rest);
    else if (command == QLatin1String("register"))
        code = registerCmd(rest);
    else if (command == QLatin1String("sql"))
        code = sqlCmd(rest);
    else if (command == QLatin1String("status"))
        code = statusCmd(rest);
    else if (command == QLatin1String("net"))
        code = RunNet(rest);
    else if (command == QLatin1String("lsnrctl"))
        code = RunLsnrctl(rest);
    else
        err() << "usage: xe-standin create|register|sql|status ... (see XeStandin/XeTools.h)\n";
    // The commands leave text in the buffers when they return, so both streams are emptied here
    // before the exit code is handed back.
    out().flush();
    err().flush();
    return code;
}

} // namespace xe
