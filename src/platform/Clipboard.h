#pragma once
#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

class QMimeData;

// The CLIPBOARD selection, and PRIMARY (the X selection that xterm-like terminals paste). A
// snapshot keeps every format the owner offered (text, raster and vector images, rich text, file
// lists, private formats), so that a paste or a copy done for the user can put all of it back.
// Reading another client's selection never blocks the main thread.
class Clipboard
{
public:
    enum class Mode { clipboard, primary };

    class Snapshot
    {
    public:
        bool isEmpty() const;
        std::optional<QString> text() const;
        bool hasOnlyText(const QString &text) const;

    private:
        friend class Clipboard;
        std::shared_ptr<QMimeData> m_data;
    };

    static QCoro::Task<Snapshot> save(Mode mode = Mode::clipboard);
    // Puts a snapshot back; an empty snapshot clears the selection.
    static void restore(const Snapshot &snapshot, Mode mode = Mode::clipboard);
    // The selection's text, or none when it holds no text.
    static QCoro::Task<std::optional<QString>> text(Mode mode = Mode::clipboard);
    // The selection's text only when it belongs to the program that made the window.
    static QCoro::Task<std::optional<QString>> textOf(quint64 window, Mode mode = Mode::clipboard);
    // Replaces the whole content by the text, served by our own selection server, so that who
    // fetches it can be told (countFetchesBy); false when the selection did not take it.
    static QCoro::Task<bool> setText(QString text, Mode mode = Mode::clipboard);
    // Whether the selection still holds what setText put there (nobody copied anything since).
    static bool holdsOurText(Mode mode = Mode::clipboard);
    // From now on counts the fetches of a text put there by setText by the program that made the
    // window; fetchesByThatProgram() tells how many there were, fetchesByOthers() the rest.
    static void countFetchesBy(quint64 window);
    static quint64 fetchesByThatProgram();
    static quint64 fetchesByOthers();
    static void clear(Mode mode = Mode::clipboard);
    // When Tellwick owns CLIPBOARD and a clipboard manager runs, asks it to keep a copy, so the
    // content outlives the process, and logs what became of it; false when there was nothing to
    // hand over or the manager did not take it.
    static QCoro::Task<bool> handOverToClipboardManager();
};
