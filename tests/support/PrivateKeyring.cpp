/*
 * Runs gnome-keyring-daemon on the bus of a PrivateSessionBus and, on demand, gcr-prompter and a
 * dbus-monitor as child processes. The keyring is driven either through that bus's dbus-send calls
 * or through PlainSession, a direct Qt D-Bus connection with a plain Secret Service session.
 * Secrets travel as the Secret struct, which has to be registered with Qt's D-Bus type system
 * before anything marshals it. Prompts are counted by collecting the monitor's output and parsing
 * it line by line in followPrompts(), which promptsOpen() and mostPromptsOpenAtOnce() call before
 * they answer.
 */
#include "PrivateKeyring.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>

#include <algorithm>
#include <csignal>

namespace {
// A Secret Service secret: session, parameters, value, content type.
struct Secret
{
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

// Writes the fields in the order of the Secret Service's (oayays) struct: session path,
// parameters, value, content type. The reading operator below must keep the same order.
QDBusArgument &operator<<(QDBusArgument &out, const Secret &secret)
{
    out.beginStructure();
    out << secret.session << secret.parameters << secret.value << secret.contentType;
    out.endStructure();
    return out;
}

const QDBusArgument &operator>>(const QDBusArgument &in, Secret &secret)
{
    in.beginStructure();
    in >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    in.endStructure();
    return in;
}

// The login collection's password (an empty one would not create the collection).
const QByteArray kLoginPassword = "throwaway-password";
} // namespace

// Makes Secret a Qt metatype, which both QVariant::fromValue in secret() and qDBusRegisterMetaType
// in the constructor need.
Q_DECLARE_METATYPE(Secret)

namespace {
// A connection of its own with a plain (unencrypted) session of the Secret Service: the session
// lives as long as the connection.
class PlainSession
{
public:
    // Opens a named connection to the given address and asks for a session with algorithm "plain"
    // and an empty string as input. Reply argument 1 is the session's object path; argument 0 is
    // the algorithm's output. On an error reply the path stays empty and isOpen() is false.
    explicit PlainSession(const QString &busAddress)
        : m_bus(QDBusConnection::connectToBus(busAddress, QStringLiteral("private-keyring-plain")))
    {
        // Both types must be registered before any call marshals a Secret or an attribute map
        // (a{ss}). Every use of the class constructs it first, so registering here covers them.
        qDBusRegisterMetaType<Secret>();
        qDBusRegisterMetaType<QMap<QString, QString>>();
        const QDBusMessage session = call(QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
                                          QStringLiteral("OpenSession"),
                                          {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
        if (session.type() == QDBusMessage::ReplyMessage)
            m_session = session.arguments().at(1).value<QDBusObjectPath>();
    }
    // Both users create a PlainSession as a local and reuse the same connection name, so
    // disconnecting here frees the name for the next one.
    ~PlainSession() { QDBusConnection::disconnectFromBus(QStringLiteral("private-keyring-plain")); }

    bool isOpen() const { return !m_session.path().isEmpty(); }
    QDBusMessage call(const QString &path, const QString &interface, const QString &method, const QVariantList &args)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), path, interface, method);
        message.setArguments(args);
        // Blocks up to 5 s. A timeout comes back as an error message, so callers only need to
        // check for ReplyMessage.
        return m_bus.call(message, QDBus::Block, 5000);
    }
    QVariant secret(const QByteArray &value) const
    {
        // Parameters stay empty because a plain session does no encryption; the value travels as
        // it is.
        return QVariant::fromValue(Secret{m_session, {}, value, QStringLiteral("text/plain")});
    }

private:
    QDBusConnection m_bus;
    QDBusObjectPath m_session;
};

// gnome-keyring's own interface for collections with a given password: no prompt needed
const QString kInternalInterface = QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface");
} // namespace

// The prompter and monitor are stopped before the daemon is killed. m_bus is declared first and so
// destroyed after this body, which means every child still has its bus while it is stopped.
PrivateKeyring::~PrivateKeyring()
{
    stopPrompter();
    killDaemon();
}

void PrivateKeyring::useInThisProcess() const
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
}

bool PrivateKeyring::useInThisProcessWithItsDisplay()
{
    useInThisProcess();
    // Creates the private Xvfb on first use. When it cannot start, DISPLAY is left as it was,
    // although the bus address has already been changed.
    const QString display = prompterDisplay();
    if (display.isEmpty())
        return false;
    qputenv("DISPLAY", display.toLatin1());
    // An XAUTHORITY inherited from the shared display belongs to that server, not to the private
    // Xvfb.
    qunsetenv("XAUTHORITY");
    return true;
}

bool PrivateKeyring::startDaemon()
{
    // Any earlier daemon is killed first, so this also serves as a restart. Each run gets the same
    // bus folders for XDG_DATA_HOME and XDG_RUNTIME_DIR.
    killDaemon();
    m_daemon = std::make_unique<QProcess>();
    QProcessEnvironment env = m_bus.environment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_bus.folder(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_bus.folder(QStringLiteral("runtime")));
    m_daemon->setProcessEnvironment(env);
    m_daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // --unlock makes the daemon read the login password from standard input. That is why the
    // password is written and the channel closed before the wait. --foreground keeps it as this
    // QProcess's own child, so kill() reaches it.
    m_daemon->start(QStringLiteral("gnome-keyring-daemon"),
                    {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!m_daemon->waitForStarted())
        return false;
    m_daemon->write(kLoginPassword);
    m_daemon->waitForBytesWritten(5000);
    m_daemon->closeWriteChannel();
    // Succeeds once a property read on the default alias is answered, meaning the service owns its
    // name and has a default collection. waitFor retries for up to 10 s.
    return m_bus.waitFor({QStringLiteral("--dest=org.freedesktop.secrets"),
                          QStringLiteral("/org/freedesktop/secrets/aliases/default"),
                          QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                          QStringLiteral("string:org.freedesktop.Secret.Collection"), QStringLiteral("string:Locked")});
}

void PrivateKeyring::killDaemon()
{
    if (!m_daemon)
        return;
    // killed while still stopped: a paused daemon never gets to answer what was sent to it
    m_daemon->kill();
    // Waits so the process is reaped before the pointer is dropped.
    m_daemon->waitForFinished();
    m_daemon.reset();
}

void PrivateKeyring::pauseDaemon()
{
    // Signals go straight to the pid. With no m_daemon, as after killDaemon(), both methods do
    // nothing.
    if (m_daemon)
        ::kill(pid_t(m_daemon->processId()), SIGSTOP);
}

void PrivateKeyring::resumeDaemon()
{
    if (m_daemon)
        ::kill(pid_t(m_daemon->processId()), SIGCONT);
}

bool PrivateKeyring::lockLoginCollection() const
{
    // Goes through dbus-send, so the result is true only when the service replied without an
    // error. The target is the fixed login collection path.
    return m_bus.call({QStringLiteral("--dest=org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                       QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                       QStringLiteral("array:objpath:/org/freedesktop/secrets/collection/login")});
}

bool PrivateKeyring::unlockLoginCollection() const
{
    // A fresh plain session each time. If it cannot be opened, the unlock is not tried and the
    // result is false.
    PlainSession session(m_bus.address());
    return session.isOpen()
        && session.call(QStringLiteral("/org/freedesktop/secrets"), kInternalInterface, QStringLiteral("UnlockWithMasterPassword"),
                        {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))),
                         session.secret(kLoginPassword)})
                   .type()
            == QDBusMessage::ReplyMessage;
}

bool PrivateKeyring::storeInLockedCollection(const QMap<QString, QString> &attributes, const QByteArray &secret) const
{
    PlainSession session(m_bus.address());
    if (!session.isOpen())
        return false;
    const QVariantMap collectionProperties{
        {QStringLiteral("org.freedesktop.Secret.Collection.Label"), QStringLiteral("Other keyring")}};
    // Creates the second collection with its own password through the internal interface, so no
    // prompt appears. Reply argument 0 is the new collection's path.
    const QDBusMessage created = session.call(QStringLiteral("/org/freedesktop/secrets"), kInternalInterface,
                                              QStringLiteral("CreateWithMasterPassword"),
                                              {collectionProperties, session.secret("other-password")});
    if (created.type() != QDBusMessage::ReplyMessage)
        return false;
    const QString collection = created.arguments().at(0).value<QDBusObjectPath>().path();
    const QVariantMap itemProperties{
        {QStringLiteral("org.freedesktop.Secret.Item.Label"), QStringLiteral("kept in another keyring")},
        {QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(attributes)}};
    // The trailing true is CreateItem's replace flag: an item with the same attributes in that
    // collection is replaced rather than duplicated.
    const QDBusMessage item = session.call(collection, QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("CreateItem"),
                                           {itemProperties, session.secret(secret), true});
    if (item.type() != QDBusMessage::ReplyMessage)
        return false;
    // Locks through the standard Service interface with a list of one path. An error reply at any
    // of the three steps makes the result false and leaves whatever was already created in place.
    const QDBusMessage locked = session.call(QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
                                             QStringLiteral("Lock"), {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection)})});
    return locked.type() == QDBusMessage::ReplyMessage;
}

bool PrivateKeyring::startPrompter()
{
    // Stops any earlier prompter and monitor and resets the counts, so the maximum counts only
    // from this start.
    stopPrompter();
    m_monitor = std::make_unique<QProcess>();
    // What is read while waiting stays in m_monitored, so any Prompt lines that arrive early are
    // parsed later by followPrompts().
    m_monitor->start(QStringLiteral("dbus-monitor"),
                     {QStringLiteral("--address"), m_bus.address(), QStringLiteral("interface='org.freedesktop.Secret.Prompt'")});
    // it follows the bus once the bus has taken its name away
    const QDeadlineTimer deadline(10000);
    m_monitor->waitForStarted();
    // Ends on that line, on a 10 s deadline, or when the monitor exits; the last two lead to
    // false.
    while (!m_monitored.contains("member=NameLost") && m_monitor->state() == QProcess::Running && !deadline.hasExpired()) {
        m_monitor->waitForReadyRead(100);
        m_monitored += m_monitor->readAllStandardOutput();
    }
    if (!m_monitored.contains("member=NameLost"))
        return false;

    // The display is created before the prompter because it is passed as its DISPLAY; with no Xvfb
    // there is no prompter.
    const QString display = prompterDisplay();
    if (display.isEmpty())
        return false;
    m_prompter = std::make_unique<QProcess>();
    QProcessEnvironment env = m_bus.environment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.remove(QStringLiteral("XAUTHORITY"));
    m_prompter->setProcessEnvironment(env);
    m_prompter->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_prompter->start(QStringLiteral("/usr/libexec/gcr-prompter"), {});
    // True only once the prompter owns org.gnome.keyring.SystemPrompter. Until then GetNameOwner
    // returns an error, so waitFor keeps retrying.
    return m_prompter->waitForStarted()
        && m_bus.waitFor({QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                          QStringLiteral("org.freedesktop.DBus.GetNameOwner"), QStringLiteral("string:org.gnome.keyring.SystemPrompter")});
}

void PrivateKeyring::stopPrompter()
{
    // Each child is asked to end and is killed after 3 s. The QProcess objects are dropped only
    // after their processes are gone.
    if (m_prompter)
        PrivateSessionBus::stop(*m_prompter);
    if (m_monitor)
        PrivateSessionBus::stop(*m_monitor);
    m_prompter.reset();
    m_monitor.reset();
    m_monitored.clear();
    m_openPrompts.clear();
    m_mostOpen = 0;
}

QString PrivateKeyring::prompterDisplay()
{
    // Created lazily and kept for the keyring's whole life, so useInThisProcessWithItsDisplay()
    // and startPrompter() use one and the same display.
    if (!m_prompterDisplay)
        m_prompterDisplay = std::make_unique<PrivateDisplay>();
    return m_prompterDisplay->name();
}

int PrivateKeyring::promptsOpen()
{
    followPrompts();
    return int(m_openPrompts.size());
}

int PrivateKeyring::mostPromptsOpenAtOnce()
{
    followPrompts();
    return m_mostOpen;
}

void PrivateKeyring::followPrompts()
{
    if (!m_monitor)
        return;
    // A zero timeout only polls, so this never blocks. Output still in the pipe is counted on a
    // later call.
    m_monitor->waitForReadyRead(0);
    m_monitored += m_monitor->readAllStandardOutput();
    // one message a line: "method call ... path=/org/freedesktop/secrets/prompt/u1; interface=...; member=Prompt"
    for (qsizetype end = m_monitored.indexOf('\n'); end >= 0; end = m_monitored.indexOf('\n')) {
        const QByteArray line = m_monitored.left(end);
        m_monitored.remove(0, end + 1);
        const qsizetype at = line.indexOf(" path=");
        if (at < 0)
            continue;
        // at points at the space, so at + 6 is the first character of the path, and the length
        // runs up to the next ';'. For the line shown above this gives the bare prompt path.
        const QString path = QString::fromUtf8(line.mid(at + 6, line.indexOf(';', at) - at - 6));
        // A Prompt call opens a path and its Completed signal closes it. A repeated Prompt on an
        // open path is counted once because the set ignores duplicates. A Completed for an unknown
        // path changes nothing.
        if (line.startsWith("method call") && line.endsWith("member=Prompt"))
            m_openPrompts.insert(path);
        else if (line.startsWith("signal") && line.endsWith("member=Completed"))
            m_openPrompts.remove(path);
        // Updated after every line, so a prompt opened and completed within one batch still
        // counts. Example: Prompt u1, Prompt u2, Completed u1 give sizes 1, 2, 1 and a maximum of
        // 2.
        m_mostOpen = std::max(m_mostOpen, int(m_openPrompts.size()));
    }
}
