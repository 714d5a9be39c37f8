#pragma once
#include "PrivatePath.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

// The desktop's opener as a test sets it up on a PATH of its own: none, or Debian's real xdg-open
// as a generic session runs it (an xdg-open on that PATH gives it that environment and runs it in
// its place), with XDG folders of its own, so nothing of the machine's or the user's
// desktop is asked, and a script of ours as the browser, since no real browser, nor the internet,
// exists here. The script records each address or file it is given. xdg-open finds it through
// $BROWSER, or as the default application of web addresses, folders and text files.
class DesktopOpener
{
public:
    enum class Setup {
        none,                    // no xdg-open on PATH
        browserOpens,            // $BROWSER records the address and exits 0: xdg-open exits 0
        browserFails,            // $BROWSER exits 1: xdg-open finds nothing else and exits 3
        defaultApplicationFails, // the default application exits 1: xdg-open exits 4
        browserStaysOpen,        // $BROWSER records the address and keeps running; xdg-open waits for it
    };

    explicit DesktopOpener(Setup setup);
    // Ends a browser that stayed open.
    ~DesktopOpener();
    DesktopOpener(const DesktopOpener &) = delete;
    DesktopOpener &operator=(const DesktopOpener &) = delete;

    // Empty when the setup is in place, else why not.
    QString missing() const { return m_missing; }
    // What the browser was given, in order.
    QStringList addresses() const;
    // Empty when the browser that stays open and the xdg-open that waits for it both still run,
    // out of this program's terminal session and with the null device as input and output; else
    // what is not so.
    QString notOnItsOwn() const;

private:
    struct Running
    {
        qint64 browser;
        qint64 opener; // the xdg-open that waits for it
    };
    // The browser that stays open, once it has started.
    std::optional<Running> running() const;

    QTemporaryDir m_dir;
    PrivatePath m_path;
    QString m_missing;
};

Q_DECLARE_METATYPE(DesktopOpener::Setup)
