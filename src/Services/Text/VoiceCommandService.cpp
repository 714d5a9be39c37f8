/*
 * Rewrites dictated text by replacing the trigger phrases of enabled voice commands with their
 * insert text. process keeps only the enabled commands, then picks a path by detection mode.
 * Legacy searches the whole text and checks word boundaries. Pause detection and hybrid rebuild
 * the text segment by segment through rebuildFromSegments and findCommand, and an acceptance rule
 * judges each phrase found. Every path ends in finish, which tidies the spaces and marks left
 * around inserted line breaks.
 */
#include "VoiceCommandService.h"

#include <QTextBoundaryFinder>

#include "Models/TextTools.h"

namespace {
// Returns the full code point when index starts a valid surrogate pair; otherwise it returns the
// single UTF-16 unit, including an unpaired surrogate.
char32_t scalarAt(const QString &text, qsizetype index)
{
    const QChar c = text.at(index);
    if (c.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(index + 1));
    return c.unicode();
}

bool isBoundaryScalar(char32_t u)
{
    // Uses Unicode categories, so an ideographic space and Japanese marks such as 。 count as
    // boundaries along with ASCII ones.
    return QChar::isSpace(u) || QChar::isPunct(u);
}

// The first scalar of the user-perceived character that ends right before `pos` decides.
bool hasLeftBoundary(const QString &text, qsizetype pos)
{
    if (pos == 0)
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(pos);
    // Finds the start of the grapheme that ends at pos; a failed search falls back to index 0.
    const qsizetype start = finder.toPreviousBoundary();
    return isBoundaryScalar(scalarAt(text, start < 0 ? 0 : start));
}

bool hasRightBoundary(const QString &text, qsizetype end)
{
    // The end of the text counts as a boundary; otherwise the scalar right after the phrase
    // decides.
    return end >= text.size() || isBoundaryScalar(scalarAt(text, end));
}
} // namespace

VoiceCommandService::VoiceCommandService(VoiceCommandSettings settings)
    : m_settings(std::move(settings))
{
}

QString VoiceCommandService::effectiveInsertText(const VoiceCommand &command)
{
    // delete_ and an insert command without text both yield an empty string, so their phrase is
    // simply removed.
    switch (command.type) {
    case VoiceCommandType::insert:
        return command.insertText.value_or(QString());
    case VoiceCommandType::newLine:
        return QStringLiteral("\n");
    case VoiceCommandType::paragraph:
        return QStringLiteral("\n\n");
    case VoiceCommandType::period:
        return QStringLiteral("。");
    case VoiceCommandType::comma:
        return QStringLiteral("、");
    case VoiceCommandType::question:
        return QStringLiteral("？");
    case VoiceCommandType::exclamation:
        return QStringLiteral("！");
    case VoiceCommandType::delete_:
        break;
    }
    return {};
}

const QSet<QString> &VoiceCommandService::safeTriggerPhrases()
{
    // Phrases in this set add 0.1 to the hybrid score.
    static const QSet<QString> phrases{
        QStringLiteral("エンター"),   QStringLiteral("Enter"),    QStringLiteral("デリート"),
        QStringLiteral("ピリオド"),   QStringLiteral("コンマ"),   QStringLiteral("カンマ"),
        QStringLiteral("クエスチョン"), QStringLiteral("エクスクラメーション"), QStringLiteral("ダンラク"),
        QStringLiteral("カイギョウ"), QStringLiteral("ハテナ"),   QStringLiteral("ビックリ"),
        QStringLiteral("サクジョ"),
    };
    return phrases;
}

const QStringList &VoiceCommandService::sentenceEndPatterns()
{
    // A previous segment ending in one of these adds 0.3 to the hybrid score.
    static const QStringList endings{
        QStringLiteral("です"),   QStringLiteral("ます"),       QStringLiteral("ました"),
        QStringLiteral("でした"), QStringLiteral("だ"),         QStringLiteral("である"),
        QStringLiteral("ございます"), QStringLiteral("いたします"), QStringLiteral("おります"),
        QStringLiteral("った"),   QStringLiteral("んだ"),
    };
    return endings;
}

QString VoiceCommandService::process(const QString &text, const QList<SegmentData> &segments) const
{
    if (!m_settings.isEnabled || text.isEmpty())
        return text;
    QList<VoiceCommand> enabled;
    for (const VoiceCommand &command : m_settings.commands) {
        if (command.isEnabled)
            enabled.append(command);
    }
    if (enabled.isEmpty())
        return text;
    switch (m_settings.detectionMode) {
    case VoiceCommandDetectionMode::legacy:
        break;
    case VoiceCommandDetectionMode::pauseDetection:
        // Pause-based modes need segment timings; without segments both fall back to legacy
        // matching of the whole text.
        if (!segments.isEmpty())
            return applyPauseDetection(segments, enabled);
        break;
    case VoiceCommandDetectionMode::hybrid:
        if (!segments.isEmpty())
            return applyHybrid(segments, enabled);
        break;
    }
    return applyLegacy(text, enabled);
}

std::optional<VoiceCommandService::Found> VoiceCommandService::findCommand(const QString &segmentText,
                                                                          const QList<VoiceCommand> &commands)
{
    // Commands are tried in list order, and phrases in order within each. The first phrase
    // contained anywhere in the trimmed segment wins, so an earlier command shadows a later one in
    // the same segment. Empty phrases are skipped because contains would always match them.
    const QString trimmed = TextTools::trimmingWhitespace(segmentText);
    for (const VoiceCommand &command : commands) {
        for (const QString &phrase : command.triggerPhrases) {
            if (!phrase.isEmpty() && trimmed.contains(phrase))
                return Found{&command, phrase};
        }
    }
    return std::nullopt;
}

QString VoiceCommandService::finish(QString text)
{
    // Spaces around newlines go first so the mark removal below sees them adjacent: "です \n 。次"
    // becomes "です\n。次", then "です\n次".
    text.replace(QStringLiteral(" \n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\n "), QStringLiteral("\n"));
    for (const char16_t mark : {u'。', u'、', u'？', u'！', u'.', u',', u'?', u'!'})
        text.replace(QStringLiteral("\n") + QChar(mark), QStringLiteral("\n"));
    // Loops because a single pass turns four spaces into two.
    while (text.contains(QStringLiteral("  ")))
        text.replace(QStringLiteral("  "), QStringLiteral(" "));
    return TextTools::trimmingWhitespace(text);
}

QString VoiceCommandService::applyLegacy(const QString &text, const QList<VoiceCommand> &commands)
{
    QString out = text;
    for (const VoiceCommand &command : commands) {
        for (const QString &phrase : command.triggerPhrases) {
            // An empty phrase would be "found" at the start of every text.
            if (phrase.isEmpty())
                continue;
            // Only the first occurrence of each phrase is looked at. Phrases are tried in command
            // order against the text that earlier replacements have already rewritten.
            const qsizetype pos = out.indexOf(phrase);
            if (pos < 0)
                continue;
            // The phrase is taken when either side is a boundary; only a phrase embedded on both
            // sides is left.
            if (!hasLeftBoundary(out, pos) && !hasRightBoundary(out, pos + phrase.size()))
                continue;
            // replace edits out in place, then finish tidies after every single replacement.
            out = finish(out.replace(pos, phrase.size(), effectiveInsertText(command)));
        }
    }
    return out;
}

QString VoiceCommandService::rebuildFromSegments(const QList<SegmentData> &segments,
                                                 const QList<VoiceCommand> &commands,
                                                 const Acceptance &accepts)
{
    QString joined;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        // Segments are trimmed and joined with no separator, so spaces between segments disappear.
        QString piece = TextTools::trimmingWhitespace(segments[i].text);
        if (const auto found = findCommand(piece, commands); found && accepts(i, piece, found->phrase))
            piece.replace(found->phrase, effectiveInsertText(*found->command));
        joined += piece;
    }
    return finish(joined);
}

QString VoiceCommandService::applyPauseDetection(const QList<SegmentData> &segments,
                                                 const QList<VoiceCommand> &commands) const
{
    return rebuildFromSegments(segments, commands, [&](qsizetype i, const QString &, const QString &) {
        // Both pauses are needed. With the previous segment ending at 1.0, this one starting at
        // 1.6 and a threshold of 0.5, the gap of 0.6 counts as a pause. The first and last
        // segments count as bordered by pauses at the edges of the text.
        const bool pauseBefore =
            i == 0 || segments[i].start - segments[i - 1].end >= m_settings.pauseThresholdBefore;
        const bool pauseAfter = i == segments.size() - 1
            || segments[i + 1].start - segments[i].end >= m_settings.pauseThresholdAfter;
        return pauseBefore && pauseAfter;
    });
}

QString VoiceCommandService::applyHybrid(const QList<SegmentData> &segments,
                                         const QList<VoiceCommand> &commands) const
{
    return rebuildFromSegments(segments, commands, [&](qsizetype i, const QString &piece, const QString &phrase) {
        // Summed in this order so that the threshold's edge cases come out exactly.
        double score = 0.2;
        if (i > 0) {
            if (segments[i].start - segments[i - 1].end < m_settings.pauseThresholdBefore)
                score = -0.2;
            const QString previous = TextTools::trimmingWhitespace(segments[i - 1].text);
            for (const QString &ending : sentenceEndPatterns()) {
                if (previous.endsWith(ending)) {
                    score += 0.3;
                    break;
                }
            }
        }
        // Trace for a segment after a short gap whose previous segment ends in です, holding only a
        // safe phrase: -0.2 + 0.3 + 0.2 + 0.1 gives about 0.4. A first segment holding only a safe
        // phrase reaches 0.2 + 0.2 + 0.1 = 0.5.
        if (TextTools::trimmingWhitespaceAndNewlines(piece) == phrase)
            score += 0.2;
        if (safeTriggerPhrases().contains(phrase))
            score += 0.1;
        // A score equal to the threshold is accepted.
        return score >= m_settings.confidenceThreshold;
    });
}
