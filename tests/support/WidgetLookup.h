#pragma once
#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QString>
#include <QToolButton>
#include <QWidget>

// Finds the controls of a view the way a user does: by what they show.
class WidgetLookup
{
public:
    // The first child of type T showing exactly the text (button text, label text, or a line
    // edit's placeholder); nullptr when there is none.
    template <typename T>
    static T *byText(const QWidget *root, const QString &text)
    {
        for (T *w : root->findChildren<T *>()) {
            if (textOf(w) == text)
                return w;
        }
        return nullptr;
    }

    // Whether a label with exactly this text is visible in the shown root.
    static bool showsLabel(const QWidget *root, const QString &text)
    {
        for (QLabel *l : root->findChildren<QLabel *>()) {
            if (l->text() == text && l->isVisibleTo(const_cast<QWidget *>(root)))
                return true;
        }
        return false;
    }

    // The texts of the visible labels below a widget, in creation order.
    static QStringList labelTexts(const QWidget *root)
    {
        QStringList texts;
        for (QLabel *l : root->findChildren<QLabel *>()) {
            if (!l->text().isEmpty() && l->isVisibleTo(const_cast<QWidget *>(root)))
                texts << l->text();
        }
        return texts;
    }

    // The button below root showing the named symbol (its "symbol" property).
    static QToolButton *symbolButton(const QWidget *root, const QString &symbol)
    {
        for (QToolButton *b : root->findChildren<QToolButton *>()) {
            if (b->property("symbol").toString() == symbol)
                return b;
        }
        return nullptr;
    }

    // Whether the widget is drawn at reduced opacity.
    static bool isDimmed(const QWidget *w)
    {
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(w->graphicsEffect());
        return effect && effect->opacity() < 1;
    }

private:
    static QString textOf(const QWidget *w)
    {
        if (auto *b = qobject_cast<const QAbstractButton *>(w))
            return b->text();
        if (auto *l = qobject_cast<const QLabel *>(w))
            return l->text();
        if (auto *e = qobject_cast<const QLineEdit *>(w))
            return e->placeholderText();
        return {};
    }
};
