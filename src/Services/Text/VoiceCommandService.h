#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "Models/VoiceCommandSettings.h"
#include "Services/Speech/TranscriptionResult.h"

// Replaces spoken command words ("改行", "段落", ...) by what they stand for. Whether a spoken
// phrase counts as a command depends on the detection mode: a word boundary in the text
// (legacy), pauses around its segment (pause detection), or a score (hybrid).
class VoiceCommandService
{
public:
    explicit VoiceCommandService(VoiceCommandSettings settings = {});

    const VoiceCommandSettings &settings() const { return m_settings; }
    void setSettings(const VoiceCommandSettings &settings) { m_settings = settings; }

    QString process(const QString &text, const QList<SegmentData> &segments) const;

    // What a command puts in place of its trigger phrase.
    static QString effectiveInsertText(const VoiceCommand &command);

    static const QSet<QString> &safeTriggerPhrases();
    static const QStringList &sentenceEndPatterns();

private:
    struct Found
    {
        const VoiceCommand *command;
        QString phrase;
    };
    static std::optional<Found> findCommand(const QString &segmentText, const QList<VoiceCommand> &commands);
    static QString applyLegacy(const QString &text, const QList<VoiceCommand> &commands);
    // Whether the command phrase found in segment i (its trimmed text `piece`) is taken.
    using Acceptance = std::function<bool(qsizetype i, const QString &piece, const QString &phrase)>;
    static QString rebuildFromSegments(const QList<SegmentData> &segments, const QList<VoiceCommand> &commands,
                                       const Acceptance &accepts);
    QString applyPauseDetection(const QList<SegmentData> &segments, const QList<VoiceCommand> &commands) const;
    QString applyHybrid(const QList<SegmentData> &segments, const QList<VoiceCommand> &commands) const;
    static QString finish(QString text);

    VoiceCommandSettings m_settings;
};
