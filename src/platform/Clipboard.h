#pragma once
#include <QString>
#include <memory>
#include <optional>

class QMimeData;

// The CLIPBOARD selection. A snapshot keeps every format the clipboard offered (text, images,
// rich text, file lists), so that a paste or a copy done for the user can put all of it back.
class Clipboard
{
public:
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

    static Snapshot save();
    // Puts a snapshot back; an empty snapshot clears the clipboard.
    static void restore(const Snapshot &snapshot);
    // The clipboard's text, or none when it holds no text.
    static std::optional<QString> text();
    // Replaces the whole content by the text; false when the clipboard did not take it.
    static bool setText(const QString &text);
    // How often the text put there by setText has been read since, by any application.
    static quint64 textReads();
    static void clear();
};
