#pragma once
#include <QList>
#include <QString>
#include <optional>

// The batch export formats, in menu order.
enum class ExportFormat { txt, srt, vtt };

class ExportFormats
{
public:
    static QList<ExportFormat> all();
    // "TXT", "SRT", "VTT".
    static QString rawValue(ExportFormat format);
    // Only the exact raw values give a format.
    static std::optional<ExportFormat> fromRawValue(const QString &raw);
    // The raw value lower-cased: "txt", "srt", "vtt".
    static QString fileExtension(ExportFormat format);
    static QString displayName(ExportFormat format);
};
