/*
 * Maps each command type to its stored raw text and back, and lists every type.
 */
#include "VoiceCommandType.h"

#include "Json.h"

namespace {
const char *const kRawValues[] = {"Insert", "NewLine", "Paragraph", "Period", "Comma", "Question", "Exclamation", "Delete"};
} // namespace

QString VoiceCommandType::rawValue() const
{
    // The table is indexed by the enum value, so its eight texts must follow the enum's order.
    return QString::fromLatin1(kRawValues[m_value]);
}

std::optional<VoiceCommandType> VoiceCommandType::fromRawValue(const QString &raw)
{
    return Json::caseWithRawValue<VoiceCommandType>(raw);
}

QList<VoiceCommandType> VoiceCommandType::allCases()
{
    return {insert, newLine, paragraph, period, comma, question, exclamation, delete_};
}
