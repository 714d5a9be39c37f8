/*
 * Maps each detection mode to the raw text it is stored under, and back.
 */
#include "VoiceCommandDetectionMode.h"

#include "Json.h"

namespace {
const char *const kRawValues[] = {"Legacy", "PauseDetection", "Hybrid"};
} // namespace

QString VoiceCommandDetectionMode::rawValue() const
{
    // Indexes the table by the enum value, so the texts must stay in the enum's order.
    return QString::fromLatin1(kRawValues[m_value]);
}

std::optional<VoiceCommandDetectionMode> VoiceCommandDetectionMode::fromRawValue(const QString &raw)
{
    return Json::caseWithRawValue<VoiceCommandDetectionMode>(raw);
}

QList<VoiceCommandDetectionMode> VoiceCommandDetectionMode::allCases()
{
    return {legacy, pauseDetection, hybrid};
}
