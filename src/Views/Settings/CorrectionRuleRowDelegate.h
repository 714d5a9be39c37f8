#pragma once
#include <QStyledItemDelegate>

// Draws one correction rule in the editor's list: the title (pattern → replacement, or the
// new-rule placeholder), under it the badges ("Regex" on a purple tag, "Case-insensitive"), and a
// status dot at the trailing edge; a disabled rule is drawn at half opacity.
class CorrectionRuleRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // Item data the delegate reads besides the title (Qt::DisplayRole).
    enum Role {
        UseRegexRole = Qt::UserRole + 1,
        IgnoreCaseRole,
        IsEnabledRole,
        IsNewRole,
    };

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    static QColor regexColor() { return {0x91, 0x41, 0xac}; }
    static QColor enabledDotColor() { return {0x2e, 0xc2, 0x7e}; }
    // The font of the small badges (9 points beside a 13-point body text, at this desktop's
    // ratio); the per-app tab's mode badges use it too.
    static QFont badgeFont(const QFont &base);
};
