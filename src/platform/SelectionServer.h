#pragma once
#include <QCoro/QCoroTask>
#include <QString>
#include <memory>

// Serves text on CLIPBOARD and PRIMARY from an X connection and a thread of its own, and counts
// who fetches it. Qt's clipboard answers requests without saying who asked, but a paste has to
// tell the target's fetch from a clipboard manager that polls the clipboard. Every program's
// request is answered alike; only the count differs. The thread also answers while the main
// thread is busy, and asks the clipboard manager to keep the clipboard when Tellwick quits.
class SelectionServer
{
public:
    enum class Selection { clipboard, primary };

    // nullptr without an X display.
    static SelectionServer *instance();
    ~SelectionServer();

    // Takes the selection with the text; false when the X server did not give it to us.
    QCoro::Task<bool> offer(Selection selection, QString text);
    // Whether the selection still holds what offer put there (no program took it since).
    bool owns(Selection selection) const;
    // Lets go of the selection when it holds our text.
    void withdraw(Selection selection);
    // From now on, counts the fetches of the text by the program that made the window (its X
    // client, or another connection of the same local process); fetches by other programs are
    // counted apart.
    void countFetchesBy(quint64 window);
    quint64 fetchesByThatProgram() const;
    quint64 fetchesByOthers() const;
    // What became of a hand-over: the manager keeps a copy; no manager runs (nobody owns
    // CLIPBOARD_MANAGER); or one runs and refused, or did not answer in time (some copy the
    // clipboard on their own and never answer).
    enum class HandOver { kept, noManager, refused, unanswered };
    // Asks the clipboard manager, when one runs, to keep a copy of what CLIPBOARD holds now
    // (whoever owns it in this process).
    QCoro::Task<HandOver> handOverToClipboardManager();

    class Worker;

private:
    explicit SelectionServer(std::unique_ptr<Worker> worker);
    std::unique_ptr<Worker> m_worker;
};
