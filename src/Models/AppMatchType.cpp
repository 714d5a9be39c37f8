/*
 * Maps each match type to its stored text by position in kRawValues, whose order must follow the
 * enum's; parsing searches allCases() for an exact match.
 */
#include "AppMatchType.h"

#include "Json.h"

namespace {
const char *const kRawValues[] = {"ProcessName", "WindowTitle", "ProcessAndTitle"};
} // namespace

QString AppMatchType::rawValue() const
{
    return QString::fromLatin1(kRawValues[m_value]);
}

std::optional<AppMatchType> AppMatchType::fromRawValue(const QString &raw)
{
    return Json::caseWithRawValue<AppMatchType>(raw);
}

QList<AppMatchType> AppMatchType::allCases()
{
    return {processName, windowTitle, processAndTitle};
}
