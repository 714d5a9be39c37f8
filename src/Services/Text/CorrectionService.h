#pragma once
#include <QList>
#include <QMutex>
#include <QString>

#include "Models/CorrectionRule.h"

// Applies an ordered list of correction rules (regular-expression or literal replacements).
// Rule lists are applied one at a time; a rule that cannot apply is skipped, never reported.
class CorrectionService
{
public:
    QString apply(const QString &text, const QList<CorrectionRule> &rules);

private:
    QMutex m_lock;
};
