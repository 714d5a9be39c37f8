#pragma once
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// Reads an X selection owned by any client (CLIPBOARD or PRIMARY) over an X connection of its
// own on a worker thread: a slow or stuck owner never freezes the main thread, and every request
// has a deadline and a size limit. Only targets the owner offers are asked for. Works also when
// the owner is this process, since the main thread stays free.
class SelectionReader
{
public:
    enum class Selection { clipboard, primary };

    struct Content
    {
        bool owned = false; // some client owned the selection
        std::optional<QString> text;
        QImage image; // the owner's raster picture, decoded once; null when it offered none
        // Every other format the owner offered, by target name, as the owner gave it (vector
        // images, rich text, file lists, the owner's private formats).
        QList<QPair<QString, QByteArray>> formats;
    };

    // Everything the owner offers; an empty Content when nobody owns the selection.
    static QCoro::Task<Content> readAll(Selection selection);
    // Only the text; none when nobody owns the selection or it has no text.
    static QCoro::Task<std::optional<QString>> readText(Selection selection);
    // The text, only when the selection belongs to the program that made the window; none
    // otherwise.
    static QCoro::Task<std::optional<QString>> readTextOf(Selection selection, quint64 window);
};
