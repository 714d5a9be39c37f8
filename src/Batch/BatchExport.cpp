/*
 * Formats cue times, builds text, SRT and WebVTT bodies, picks a unique file name for each entry,
 * and writes each entry with AtomicFile. writeExports depends on targetFileNames returning one
 * name per entry, in the same order.
 */
#include "Batch/BatchExport.h"

#include <QDir>
#include <QFileInfo>
#include "platform/AtomicFile.h"
#include <QSet>
#include <QStringList>
#include <cmath>

#include "Models/Log.h"
#include "Models/TextTools.h"

namespace {

// Far beyond any recording, yet small enough for exact whole seconds in a double and in qint64.
constexpr double kLargestSeconds = 9.0e15;

// Clamps to the range 0 to kLargestSeconds; infinity is above it. For 3725.4567 the whole part is
// 3725, giving hours 1, minutes 2, seconds 5 and 456 milliseconds, so the SRT form is
// "01:02:05,456".
QString formatTimestamp(double seconds, QChar millisecondSeparator)
{
    double x = seconds;
    if (std::isnan(x) || x < 0)
        x = 0;
    else if (x > kLargestSeconds)
        x = kLargestSeconds;
    const auto whole = static_cast<qint64>(x);
    // The fraction times 1000 can round up to 1000.0, and min keeps milliseconds at three digits.
    const int millis = std::min(999, static_cast<int>((x - static_cast<double>(whole)) * 1000.0));
    return QStringLiteral("%1:%2:%3%4%5")
        .arg(whole / 3600, 2, 10, QLatin1Char('0'))
        .arg((whole % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'))
        .arg(millisecondSeparator)
        .arg(millis, 3, 10, QLatin1Char('0'));
}

} // namespace

QString BatchExport::formatSrtTimestamp(double seconds)
{
    return formatTimestamp(seconds, QLatin1Char(','));
}

QString BatchExport::formatVttTimestamp(double seconds)
{
    return formatTimestamp(seconds, QLatin1Char('.'));
}

QString BatchExport::buildSrt(const QList<SegmentData> &segments)
{
    QStringList lines;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const SegmentData &segment = segments[i];
        // SRT cues are numbered from 1.
        lines << QString::number(i + 1);
        lines << formatSrtTimestamp(segment.start) + QStringLiteral(" --> ")
                     + formatSrtTimestamp(segment.end);
        lines << TextTools::trimmingWhitespace(segment.text);
        // The empty line ends the cue. Joining with line feeds leaves the text ending in "\n"
        // after the last cue's text.
        lines << QString();
    }
    return lines.join(QLatin1Char('\n'));
}

QString BatchExport::buildVtt(const QList<SegmentData> &segments)
{
    // VTT begins with its header and an empty line; its cues carry no number.
    QStringList lines{QStringLiteral("WEBVTT"), QString()};
    for (const SegmentData &segment : segments) {
        lines << formatVttTimestamp(segment.start) + QStringLiteral(" --> ")
                     + formatVttTimestamp(segment.end);
        lines << TextTools::trimmingWhitespace(segment.text);
        lines << QString();
    }
    return lines.join(QLatin1Char('\n'));
}

QString BatchExport::content(const BatchFile &file, ExportFormat format)
{
    switch (format) {
    case ExportFormat::txt:
        // Text export is the transcription alone, or empty when there is none; segments are
        // ignored.
        return file.transcription.value_or(QString());
    case ExportFormat::srt:
        return buildSrt(file.segments);
    case ExportFormat::vtt:
        return buildVtt(file.segments);
    }
    return {};
}

QStringList BatchExport::targetFileNames(const QList<BatchFile> &files, ExportFormat format)
{
    const QString extension = ExportFormats::fileExtension(format);
    QSet<QString> taken;
    QStringList names;
    for (const BatchFile &file : files) {
        const QString fileName = file.fileName();
        const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
        // Requiring dot > 0 keeps a name that starts with a dot whole: ".wav" becomes ".wav.txt".
        const QString base = dot > 0 ? fileName.left(dot) : fileName;
        QString name = base + QLatin1Char('.') + extension;
        // Also avoids names that earlier entries were given with a suffix: "a (2).wav", "a.wav"
        // and "a.mp3" give "a (2).txt", "a.txt" and "a (3).txt".
        for (int n = 2; taken.contains(name); ++n)
            name = QStringLiteral("%1 (%2).%3").arg(base, QString::number(n), extension); // a "%1" in base stays text
        taken.insert(name);
        names << name;
    }
    return names;
}

int BatchExport::writeExports(const QString &folder, const QList<BatchFile> &files,
                              ExportFormat format)
{
    const QStringList names = targetFileNames(files, format);
    const QDir dir(folder);
    int written = 0;
    for (qsizetype i = 0; i < files.size(); ++i) {
        // names[i] belongs to files[i] because targetFileNames keeps the count and the order.
        const QString error = AtomicFile::write(dir.filePath(names[i]), content(files[i], format).toUtf8());
        if (error.isEmpty()) {
            ++written;
        } else {
            // Logs the target's base name with the error, and the loop goes on with the next
            // entry.
            qCCritical(lcBatch).noquote() << "Export error:" << QFileInfo(names[i]).completeBaseName() << "-" << error;
        }
    }
    return written;
}
