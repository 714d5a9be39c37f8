/*
 * Turns a paste outcome into status-line text: a confirmation when pasted, or a note naming the
 * outcome's manual keys when the text stayed on the clipboard.
 */
#include "PasteStatus.h"

std::optional<QString> PasteStatus::message(const PasteOutcome &outcome)
{
    switch (outcome.result) {
    case PasteOutcome::Result::pasted: return QStringLiteral("Text pasted");
    case PasteOutcome::Result::notRequested:
        return QStringLiteral("Copied — paste with %1").arg(outcome.manualKeys);
    case PasteOutcome::Result::targetNotInFront:
        return QStringLiteral("Copied — the window did not come to the front; paste with %1").arg(outcome.manualKeys);
    case PasteOutcome::Result::keysNotSent:
        return QStringLiteral("Copied — keys could not be sent; paste with %1").arg(outcome.manualKeys);
    // Falls through to the empty answer below.
    case PasteOutcome::Result::nothing: break;
    }
    return std::nullopt;
}
