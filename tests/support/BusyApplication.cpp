/*
 * Sets up a session of the real program in its own temporary folder: the constructor redirects
 * this process's XDG_DATA_HOME there, selects the model in sandboxed settings and writes a
 * tokenizer fixture and a zero-weight model file, and start() launches the binary with runtime,
 * config and data folders pointing into the same session. The program is then driven only through
 * its standard error. Every wait polls that stream into m_log until a given line shows up, and
 * dictate() drives the shortcut and the audio. If missing() is not empty after construction, the
 * session is incomplete and start() must not be called, since m_settings may still be null.
 */
#include "BusyApplication.h"

#include "ForeignWindow.h"
#include "KeyInjector.h"
#include "SettingsSandbox.h"
#include "SyntheticWhisperModel.h"
#include "Models/SettingsService.h"
#include "Services/Speech/ModelHub.h"
#include "Services/Speech/WhisperService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <X11/keysym.h>

namespace {
const QString kModel = QStringLiteral("openai_whisper-large-v3");
const QString kTokenizerFixture = QStringLiteral(TELLWICK_FIXTURES_DIR "/whisper/whisper-large-v3.tokenizer.json");
} // namespace

BusyApplication::BusyApplication()
{
    // These early returns leave m_oldDataHome empty, so the destructor leaves XDG_DATA_HOME as it
    // found it.
    if (qEnvironmentVariableIsEmpty("TELLWICK_TEST_SERVICES")) {
        m_missing = QStringLiteral("needs the X server and PulseAudio of scripts/test-services.sh");
        return;
    }
    if (!QFile::exists(kTokenizerFixture)) {
        m_missing = QStringLiteral("whisper-large-v3.tokenizer.json is not under TELLWICK_FIXTURES_DIR");
        return;
    }
    // Saved before it is replaced: a null QByteArray here means the variable was unset, and the
    // destructor then unsets it again instead of setting it.
    m_oldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", m_session.filePath(QStringLiteral("data")).toUtf8());
    m_settings = std::make_unique<SettingsSandbox>();
    SettingsService settings;
    settings.setValue(QStringLiteral("SelectedModel"), kModel);
    settings.addDownloadedModelId(kModel);

    // Both folders are resolved after XDG_DATA_HOME has changed, so they lie inside the session's
    // data folder.
    const QString folder = ModelHub::modelFolder(kModel);
    const QString tokenizers = WhisperService::tokenizerFolder(kModel);
    if (!QDir().mkpath(folder) || !QDir().mkpath(tokenizers)
        || !QFile::copy(kTokenizerFixture, tokenizers + QStringLiteral("/tokenizer.json"))) {
        m_missing = QStringLiteral("cannot write the session's data folder");
        return;
    }
    // The file name comes from ModelHub::modelFileName, so it is the name the program itself looks
    // for in that folder.
    SyntheticWhisperModel::writeZeroWeights(SyntheticWhisperModel::realShape("large-v3"),
                                            (folder + u'/' + *ModelHub::modelFileName(kModel)).toStdString());
}

BusyApplication::~BusyApplication()
{
    // The program is ended before the settings sandbox and the environment it depends on are taken
    // away.
    stop();
    m_target.reset();
    m_settings.reset();
    if (m_oldDataHome && !m_oldDataHome->isNull())
        qputenv("XDG_DATA_HOME", *m_oldDataHome);
    else if (m_oldDataHome)
        qunsetenv("XDG_DATA_HOME");
}

void BusyApplication::stop()
{
    // kill() followed by waitForFinished() makes stop() synchronous; if nothing is running, it
    // does nothing.
    if (m_app.state() != QProcess::NotRunning) {
        m_app.kill();
        m_app.waitForFinished();
    }
}

bool BusyApplication::start()
{
    stop();
    // The log starts over with each run, so a line from an earlier run cannot satisfy a later
    // wait.
    m_log.clear();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString runtime = m_session.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    // XDG_RUNTIME_DIR must be owned by the user and closed to others (mode 0700) under the XDG
    // base directory rules.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // the sandbox's folder, which holds Tellwick/Tellwick.conf
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QFileInfo(QFileInfo(m_settings->fileName()).path()).path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_session.filePath(QStringLiteral("data")));
    m_app.setProcessEnvironment(env);
    m_app.start(QStringLiteral(TELLWICK_APP_BINARY), {});
    return m_app.waitForStarted();
}

bool BusyApplication::waitForLog(const QByteArray &text, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The check comes before each read, so a line already collected by an earlier wait returns
    // true at once. The wait fails early as soon as the program is no longer running.
    while (!m_log.contains(text)) {
        if (m_app.state() != QProcess::Running || clock.hasExpired(timeoutMs))
            return false;
        QTest::qWait(20); // the key injector's X connection is served by the event loop
        m_log += m_app.readAllStandardError();
    }
    return true;
}

bool BusyApplication::waitUntilLoading()
{
    return waitForLog("Tokenizer キャッシュ済み", 30000);
}

bool BusyApplication::waitUntilLoaded()
{
    return waitForLog("モデル読み込み完了:", 180000);
}

bool BusyApplication::dictate(double seconds)
{
    // The tone is cached per length, for example 2.5 s gives tone-2.5.wav, so repeated dictations
    // of the same length run sox only once. The tone is a 440 Hz sine at 16 kHz and volume 0.3.
    const QString tone = m_session.filePath(QStringLiteral("tone-%1.wav").arg(seconds));
    if (!QFile::exists(tone)
        && QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"),
                                                     tone, QStringLiteral("synth"), QString::number(seconds),
                                                     QStringLiteral("sine"), QStringLiteral("440"),
                                                     QStringLiteral("vol"), QStringLiteral("0.3")})
               != 0)
        return false;
    // dictated into another program, as usual
    m_target = std::make_unique<ForeignWindow>(ForeignWindow::Options{
        QStringLiteral("Notes"), QStringLiteral("notes,Notes"), QStringLiteral("org.example.Notes"), QString(), false});
    if (!m_target->start())
        return false;
    // The first press of the shortcut must be followed by the recording's log line before the tone
    // plays; a second press of the same chord ends the recording.
    KeyInjector::press({XK_Control_L, XK_Alt_L, XK_space});
    if (!waitForLog("録音開始", 10000))
        return false;
    QProcess play;
    play.start(QStringLiteral("paplay"), {QStringLiteral("--latency-msec=20"), QStringLiteral("-d"),
                                          QStringLiteral("test_sink"), tone});
    // The playback is allowed its own length plus 20 s, for example 23000 ms for a 3 s tone; a
    // timeout or a non-zero exit counts as failure.
    if (!play.waitForFinished(int(seconds * 1000) + 20000) || play.exitCode() != 0)
        return false;
    KeyInjector::press({XK_Control_L, XK_Alt_L, XK_space});
    return waitForLog("Whisper エンジンで認識開始", 10000);
}

bool BusyApplication::waitUntilRecognized(int timeoutMs)
{
    return waitForLog("Whisper エンジン認識完了", timeoutMs);
}

qint64 BusyApplication::quit(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // terminate() sends SIGTERM. Only the time until the process exits is measured, so the stderr
    // drain after it is not counted.
    m_app.terminate();
    const bool ended = m_app.waitForFinished(timeoutMs);
    const qint64 ms = clock.elapsed();
    // The last output is drained before a possible kill, so logTail() still shows what the program
    // wrote while it was quitting.
    m_log += m_app.readAllStandardError();
    if (!ended) {
        stop();
        return -1;
    }
    return ms;
}

bool BusyApplication::endedCleanly()
{
    // All four must hold: the process is no longer running, it was not ended by a signal, it
    // exited with code 0 and its clean-up line is in the log.
    return m_app.state() == QProcess::NotRunning && m_app.exitStatus() == QProcess::NormalExit
           && m_app.exitCode() == 0 && log().contains("アプリケーション終了クリーンアップ完了");
}

QByteArray BusyApplication::log()
{
    m_log += m_app.readAllStandardError();
    return m_log;
}
