/*
 * Applies a compiled rule list or a word dictionary while holding the object's mutex, so that one
 * object runs at most one application at a time. The overload taking a plain list compiles it
 * again on every call.
 */
#include "CorrectionService.h"

#include <QMutexLocker>

QString CorrectionService::apply(const QString &text, const QList<CorrectionRule> &rules)
{
    // Empty text or an empty list comes back unchanged, without compiling anything.
    if (text.isEmpty() || rules.isEmpty())
        return text;
    return apply(text, CompiledRules(rules));
}

QString CorrectionService::apply(const QString &text, const CompiledRules &rules)
{
    if (text.isEmpty() || rules.isEmpty())
        return text;
    QMutexLocker locker(&m_lock);
    return rules.apply(text);
}

QString CorrectionService::apply(const QString &text, const DictionaryMatcher &dictionary)
{
    if (text.isEmpty() || dictionary.isEmpty())
        return text;
    QMutexLocker locker(&m_lock);
    return dictionary.apply(text);
}
