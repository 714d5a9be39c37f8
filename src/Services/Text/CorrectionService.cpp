#include "CorrectionService.h"

#include <QMutexLocker>

#include "Models/Regex.h"

namespace {
// Rules write a line break or a tab as backslash + "n" / "t".
QString translateEscapes(QString text)
{
    text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\\t"), QStringLiteral("\t"));
    return text;
}
} // namespace

QString CorrectionService::apply(const QString &text, const QList<CorrectionRule> &rules)
{
    if (text.isEmpty() || rules.isEmpty())
        return text;
    QMutexLocker locker(&m_lock);
    QString out = text;
    for (const CorrectionRule &rule : rules) {
        // An empty pattern would match between every two characters; it matches nothing here.
        if (!rule.isEnabled || rule.pattern.isEmpty())
            continue;
        if (rule.useRegex) {
            const QRegularExpression re = Regex::make(rule.pattern, rule.ignoreCase);
            if (!re.isValid())
                continue;
            out = translateEscapes(Regex::replaceAll(out, re, rule.replacement));
        } else {
            out.replace(rule.pattern, translateEscapes(rule.replacement),
                        rule.ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive);
        }
    }
    return out;
}
