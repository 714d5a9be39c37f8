/*
 * Maps each kind of launcher target to the raw text it is stored under and to the label shown for
 * it; turning a raw text back into a kind is left to Json::caseWithRawValue.
 */
#include "LaunchTargetType.h"

#include "Json.h"

#include <QCoreApplication>

namespace {
// Indexed by the enum value, so the order must follow Value: folder, 2, gives "Folder".
const char *const kRawValues[] = {"Application", "URL", "Folder", "Document"};
} // namespace

QString LaunchTargetType::rawValue() const
{
    return QString::fromLatin1(kRawValues[m_value]);
}

std::optional<LaunchTargetType> LaunchTargetType::fromRawValue(const QString &raw)
{
    return Json::caseWithRawValue<LaunchTargetType>(raw);
}

QList<LaunchTargetType> LaunchTargetType::allCases()
{
    return {application, url, folder, document};
}

QString LaunchTargetType::displayName() const
{
    switch (m_value) {
    case application:
        return QCoreApplication::translate("LaunchTargetType", "App");
    case url:
        return QStringLiteral("URL");
    case folder:
        return QCoreApplication::translate("LaunchTargetType", "Folder");
    case document:
        return QCoreApplication::translate("LaunchTargetType", "File");
    }
    return {};
}
