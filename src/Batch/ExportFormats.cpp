/*
 * Maps ExportFormat to its upper-case raw value, lower-case file extension and translated menu
 * name. all() fixes the menu order, and fromRawValue inverts rawValue by trying each format in
 * that order.
 */
#include "Batch/ExportFormats.h"

#include <QCoreApplication>

QList<ExportFormat> ExportFormats::all()
{
    return {ExportFormat::txt, ExportFormat::srt, ExportFormat::vtt};
}

QString ExportFormats::rawValue(ExportFormat format)
{
    switch (format) {
    case ExportFormat::txt:
        return QStringLiteral("TXT");
    case ExportFormat::srt:
        return QStringLiteral("SRT");
    case ExportFormat::vtt:
        return QStringLiteral("VTT");
    }
    // Reached only for a value outside the enum; it gives an empty string.
    return {};
}

std::optional<ExportFormat> ExportFormats::fromRawValue(const QString &raw)
{
    for (ExportFormat format : all()) {
        // The comparison is case-sensitive: "txt" gives no format.
        if (rawValue(format) == raw)
            return format;
    }
    return std::nullopt;
}

QString ExportFormats::fileExtension(ExportFormat format)
{
    return rawValue(format).toLower();
}

QString ExportFormats::displayName(ExportFormat format)
{
    switch (format) {
    case ExportFormat::txt:
        // The names are translated under the "ExportFormat" context.
        return QCoreApplication::translate("ExportFormat", "Text (.txt)");
    case ExportFormat::srt:
        return QCoreApplication::translate("ExportFormat", "SRT Subtitle (.srt)");
    case ExportFormat::vtt:
        return QCoreApplication::translate("ExportFormat", "WebVTT Subtitle (.vtt)");
    }
    return {};
}
