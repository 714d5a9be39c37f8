#pragma once
#include <QList>
#include <QString>

#include "Batch/BatchFile.h"
#include "Batch/ExportFormats.h"
#include "Services/Speech/TranscriptionResult.h"

// Turns finished batch entries into text, SRT or WebVTT files. UTF-8 without byte-order mark,
// line feeds only.
class BatchExport
{
public:
    // "HH:MM:SS,mmm" / "HH:MM:SS.mmm": milliseconds truncated, hours two digits or more. Times
    // that are negative or not a number count as 0, infinite or absurdly large ones as the
    // largest time we format.
    static QString formatSrtTimestamp(double seconds);
    static QString formatVttTimestamp(double seconds);

    static QString buildSrt(const QList<SegmentData> &segments);
    static QString buildVtt(const QList<SegmentData> &segments);

    // What one entry's file holds in the given format.
    static QString content(const BatchFile &file, ExportFormat format);

    // File names for the entries in order: the audio file's name without its extension plus the
    // format's extension; a name already taken by an earlier entry of the same export gets
    // " (2)", " (3)", ... so that a.wav and a.mp3 do not overwrite each other.
    static QStringList targetFileNames(const QList<BatchFile> &files, ExportFormat format);

    // Writes one file per entry into folder (atomically, replacing files of the same name) and
    // returns how many were written; a file that cannot be written is logged and skipped.
    static int writeExports(const QString &folder, const QList<BatchFile> &files,
                            ExportFormat format);
};
