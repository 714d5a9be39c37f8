/*
 * Runs kwalletd5 on a PrivateSessionBus, with its config, data and runtime folders inside the
 * bus's folder. A kwalletrc is written first so that the daemon opens no dialogs. The constructor
 * then creates and opens the default wallet over dbus-send with a fixed hash, and records in
 * m_reason why setup stopped. environment() gives programs under test this bus plus variables that
 * make them take the session for a KDE one. hasEntry() reads the wallet back over a direct Qt
 * D-Bus connection.
 */
#include "PrivateWallet.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>

namespace {
const QString kWalletService = QStringLiteral("org.kde.kwalletd5");
const QString kWalletPath = QStringLiteral("/modules/kwalletd5");
const QString kWalletInterface = QStringLiteral("org.kde.KWallet");
const QString kWallet = QStringLiteral("kdewallet");
} // namespace

PrivateWallet::PrivateWallet()
{
    // Each early return leaves m_running false. The two checks before the daemon starts set
    // m_reason, while a config file that cannot be written leaves it empty.
    if (QStandardPaths::findExecutable(QStringLiteral("kwalletd5")).isEmpty()) {
        m_reason = QStringLiteral("kwalletd5 is not installed (Debian package libkf5wallet-bin)");
        return;
    }
    if (!m_bus.isRunning()) {
        m_reason = QStringLiteral("no private session bus");
        return;
    }
    // the wallet's settings: no first-use wizard, no question which program may open it, no
    // Secret Service interface of its own
    QFile config(m_bus.folder(QStringLiteral("config")) + QStringLiteral("/kwalletrc"));
    if (!config.open(QIODevice::WriteOnly))
        return;
    config.write("[Wallet]\nEnabled=true\nFirst Use=false\nPrompt on Open=false\nLeave Open=true\n"
                 "Close When Idle=false\nDefault Wallet=kdewallet\n\n[org.freedesktop.secrets]\napiEnabled=false\n");
    config.close();
    m_daemon = std::make_unique<QProcess>();
    QProcessEnvironment env = m_bus.environment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_bus.folder(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_bus.folder(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_bus.folder(QStringLiteral("runtime")));
    // offscreen lets the daemon's Qt GUI start without an X display, which the bus environment has
    // removed.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_daemon->setProcessEnvironment(env);
    m_daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemon->start(QStringLiteral("kwalletd5"), {});
    // The daemon counts as ready once a call to its wallets method is answered on the bus, retried
    // for up to 10 s.
    if (!m_daemon->waitForStarted()
        || !m_bus.waitFor({QStringLiteral("--dest=") + kWalletService, kWalletPath, kWalletInterface + QStringLiteral(".wallets")})) {
        m_reason = QStringLiteral("kwalletd5 did not start");
        return;
    }
    // Creates the wallet and opens it, the way the login does with the user's password hash:
    // no dialog is shown.
    QStringList hash;
    // A fixed byte list, 1 to 56, the same on every run; it is sent as array:byte:1,2,…,56.
    for (int i = 0; i < 56; ++i)
        hash << QString::number(i + 1);
    // Both calls must be answered without an error for m_running to be true. The wallet name is
    // the same one hasEntry() opens later.
    m_running = m_bus.call({QStringLiteral("--dest=") + kWalletService, kWalletPath, kWalletInterface + QStringLiteral(".pamOpen"),
                            QStringLiteral("string:") + kWallet, QStringLiteral("array:byte:") + hash.join(u','),
                            QStringLiteral("int32:0")})
        && m_bus.call({QStringLiteral("--dest=") + kWalletService, kWalletPath, kWalletInterface + QStringLiteral(".isOpen"),
                       QStringLiteral("string:") + kWallet});
    if (!m_running)
        m_reason = QStringLiteral("kwalletd5 did not open its wallet");
}

PrivateWallet::~PrivateWallet()
{
    if (m_daemon)
        PrivateSessionBus::stop(*m_daemon);
}

QProcessEnvironment PrivateWallet::environment() const
{
    QProcessEnvironment env = m_bus.environment();
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    env.insert(QStringLiteral("KDE_SESSION_VERSION"), QStringLiteral("5"));
    env.insert(QStringLiteral("KDE_FULL_SESSION"), QStringLiteral("true"));
    return env;
}

bool PrivateWallet::hasEntry(const QString &folder, const QString &key) const
{
    QDBusConnection bus = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("private-wallet"));
    // The guard disconnects on every return path, so the named connection is free for the next
    // call.
    const auto guard = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("private-wallet")); });
    const auto call = [&](const QString &method, const QVariantList &args) {
        QDBusMessage message = QDBusMessage::createMethodCall(kWalletService, kWalletPath, kWalletInterface, method);
        message.setArguments(args);
        return bus.call(message, QDBus::Block, 5000);
    };
    const QString app = QStringLiteral("tellwick-test");
    // The reply's first argument is the handle that hasEntry takes below. A failed open gives
    // false.
    const QDBusMessage opened = call(QStringLiteral("open"), {kWallet, qlonglong(0), app});
    if (opened.type() != QDBusMessage::ReplyMessage)
        return false;
    const int handle = opened.arguments().value(0).toInt();
    const QDBusMessage has = call(QStringLiteral("hasEntry"), {handle, folder, key, app});
    // False both when the entry is absent and when the call failed.
    return has.type() == QDBusMessage::ReplyMessage && has.arguments().value(0).toBool();
}
