#pragma once
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

class ForeignWindow;
class SettingsSandbox;

// The real program in a session of its own (runtime, settings and data folders), with the
// largest model selected and on disk: its real shape and zero weights (real weights cannot exist
// here), so that loading and recognizing it cost what the real one costs; a recognition decodes
// its window to the end, which takes minutes. It is brought into its model load or into the
// recognition of a dictation made with the shortcut on the X server and a tone played into the
// virtual microphone, and quit as a logout or "Quit Tellwick" does (SIGTERM). Needs the test
// services; this process's settings and data folders become the session's while the object lives.
class BusyApplication
{
public:
    BusyApplication();
    ~BusyApplication();
    BusyApplication(const BusyApplication &) = delete;
    BusyApplication &operator=(const BusyApplication &) = delete;

    // Empty when the session is ready; otherwise what is missing.
    QString missing() const { return m_missing; }

    // Starts the program; it begins loading the model at once. Ends a program started earlier.
    bool start();
    // Until the load reads the model: the tokenizer is on disk, so that is its next step.
    bool waitUntilLoading();
    bool waitUntilLoaded();
    // Dictates a tone of the given length into another program's window with the shortcut and
    // waits until its recognition has begun.
    bool dictate(double seconds);
    bool waitUntilRecognized(int timeoutMs);

    // Quits (SIGTERM) and waits for the process to end: the milliseconds that took, or -1 when
    // it still ran after timeoutMs (it is killed then).
    qint64 quit(int timeoutMs);
    // The program ended by itself, with code 0, after its quit clean-up.
    bool endedCleanly();
    // What the program has written so far (its log).
    QByteArray log();
    // The end of it, for failure messages.
    QByteArray logTail() { return log().right(1500); }

private:
    bool waitForLog(const QByteArray &text, int timeoutMs);
    void stop();

    QTemporaryDir m_session;
    std::unique_ptr<SettingsSandbox> m_settings;
    // what this process's data folder was, once the session has replaced it (null: none set)
    std::optional<QByteArray> m_oldDataHome;
    QString m_missing;
    QProcess m_app;
    QByteArray m_log;
    std::unique_ptr<ForeignWindow> m_target;
};
