/*
 * Drives the correction-rule editor dialog through its own child widgets and checks that each edit
 * reaches both the view model and the settings store straight away. The widgets are found by
 * object name, placeholder text or check-box label. QtTest runs init before each test, which
 * builds a fresh settings sandbox and a view model that has loaded from it. cleanup destroys
 * editor, view model and sandbox in reverse order, so the editor never outlives the model it was
 * given. The tests cover adding, typing, toggling and deleting a rule, how a row is painted, regex
 * validation, drag reordering, and Return accepting the dialog.
 */
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include "SettingsSandbox.h"
#include "TestAwait.h"
#include "Views/Settings/CorrectionRuleEditorView.h"
#include "Views/Settings/SettingsViewModel.h"

class CorrectionRuleEditorViewTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<SettingsSandbox> m_sandbox;
    std::unique_ptr<SettingsViewModel> m_vm;
    std::unique_ptr<CorrectionRuleEditorView> m_editor;

    // Looks a tool button up by object name, so the names used in the tests must match the ones
    // the editor sets.
    QToolButton *button(const char *name) { return m_editor->findChild<QToolButton *>(name); }
    // findChild with no name returns the first list widget found under the editor.
    QListWidget *list() { return m_editor->findChild<QListWidget *>(); }
    // The line edits are told apart by placeholder text because the tests reach them by no other
    // key; this returns null when no edit shows that placeholder.
    QLineEdit *field(const QString &placeholder)
    {
        for (QLineEdit *e : m_editor->findChildren<QLineEdit *>()) {
            if (e->placeholderText() == placeholder)
                return e;
        }
        return nullptr;
    }
    // Check boxes are matched on their visible text; this returns null when none matches.
    QCheckBox *box(const QString &text)
    {
        for (QCheckBox *b : m_editor->findChildren<QCheckBox *>()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }
    // Reads through a new SettingsService rather than the view model, so the checks see what was
    // actually written to the sandboxed store; value(0) gives a default-constructed rule when the
    // list is empty.
    CorrectionRule storedFirst() { return SettingsService().correctionRules().value(0); }

private slots:
    void init()
    {
        m_sandbox = std::make_unique<SettingsSandbox>();
        m_vm = std::make_unique<SettingsViewModel>();
        // loadSettings runs asynchronously; TestAwait::result waits for it so the editor is built
        // over loaded rules.
        TestAwait::result(m_vm->loadSettings());
        m_editor = std::make_unique<CorrectionRuleEditorView>(m_vm.get());
        m_editor->show();
    }
    void cleanup()
    {
        // Torn down in reverse order of creation: the editor was given a raw pointer to the view
        // model, and the view model works on the sandboxed store.
        m_editor.reset();
        m_vm.reset();
        m_sandbox.reset();
    }

    void addEditAndDelete()
    {
        // With no rule selected there is nothing to delete.
        QVERIFY(!button("deleteRule")->isEnabled());
        button("addRule")->click();
        QCOMPARE(list()->count(), 1);
        QCOMPARE(list()->item(0)->text(), "(New Rule)");
        // Adding selects the new rule and stores it at once, before any text is typed.
        QCOMPARE(m_editor->selectedRuleId(), m_vm->correctionRules().first().id);
        QCOMPARE(SettingsService().correctionRules().size(), 1);

        QTest::keyClicks(field("Text to search for..."), "wisper");
        QTest::keyClicks(field("Text to replace with..."), "Whisper");
        // The row title follows each keystroke and reads as pattern, arrow, replacement.
        QCOMPARE(list()->item(0)->text(), "wisper → Whisper");
        QCOMPARE(storedFirst().pattern, "wisper");
        QCOMPARE(storedFirst().replacement, "Whisper");

        box("Enabled")->click();
        QCOMPARE(storedFirst().isEnabled, false);
        QTest::keyClicks(field("Description (optional)"), "n");
        // A one-letter description is stored as that text; erasing it on the next line stores no
        // description at all.
        QCOMPARE(storedFirst().description, std::optional<QString>("n"));
        QTest::keyClick(field("Description (optional)"), Qt::Key_Backspace);
        QCOMPARE(storedFirst().description, std::nullopt); // no empty text stored

        QVERIFY(button("deleteRule")->isEnabled());
        // Deleting the only rule, which is also the selected one, empties list and store and
        // clears the selection.
        button("deleteRule")->click();
        QCOMPARE(list()->count(), 0);
        QVERIFY(SettingsService().correctionRules().isEmpty());
        QCOMPARE(m_editor->findChild<QStackedWidget *>()->currentIndex(), 0); // the placeholder
        QVERIFY(!button("deleteRule")->isEnabled());
    }

    // The row as drawn: a purple "Regex" tag only for a regular expression, a green dot at the
    // trailing edge while enabled, a faint grey one when disabled.
    void rowsShowBadgeAndStatusDot()
    {
        // Shown and waited on until exposed, so the list is laid out and painted before its
        // viewport is grabbed.
        button("addRule")->click();
        m_editor->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_editor.get()));
        const auto row = [this] {
            // what is in view: a row wider than the list would leave its dot out of sight
            const QRect shown = list()->visualItemRect(list()->item(0)).intersected(list()->viewport()->rect());
            return list()->viewport()->grab(shown).toImage().convertToFormat(QImage::Format_RGB32);
        };
        // Counts the pixels that pass test, from column fromX to the right edge over every image
        // row; the dot checks start 20 pixels from the right edge.
        const auto count = [](const QImage &image, int fromX, auto test) {
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = fromX; x < image.width(); ++x)
                    n += test(QColor(image.pixel(x, y))) ? 1 : 0;
            return n;
        };
        // Rough hue tests on RGB values: purple needs blue and red well above green, green needs
        // green well above both, so a neutral grey background counts as neither.
        const auto purple = [](const QColor &c) { return c.blue() > c.green() + 40 && c.red() > c.green() + 20; };
        const auto green = [](const QColor &c) { return c.green() > c.red() + 60 && c.green() > c.blue() + 30; };
        list()->clearSelection(); // the selection colour would hide the tints
        QImage plain = row();
        // Not a regex yet, so there is no purple anywhere; the enabled dot must show as more than
        // ten green pixels within the last 20 columns.
        QCOMPARE(count(plain, 0, purple), 0);
        QVERIFY(count(plain, plain.width() - 20, green) > 10);

        box("Use regular expression")->click();
        list()->clearSelection();
        QVERIFY(count(row(), 0, purple) > 10);

        // Disabling the rule leaves no green at the trailing edge.
        box("Enabled")->click();
        list()->clearSelection();
        const QImage disabled = row();
        QCOMPARE(count(disabled, disabled.width() - 20, green), 0);
    }

    void invalidRegexIsMarkedAndStored()
    {
        button("addRule")->click();
        box("Use regular expression")->click();
        QTest::keyClicks(field("Text to search for..."), "(ab");
        // With regex on, the unbalanced '(ab' yields an error text with the fixed prefix, yet the
        // pattern is still stored.
        QVERIFY(m_editor->regexError());
        QVERIFY(m_editor->regexError()->startsWith("Regex error: "));
        QCOMPARE(storedFirst().pattern, "(ab");
        // Closing the group makes the pattern valid and clears the error.
        QTest::keyClicks(field("Text to search for..."), ")");
        QCOMPARE(m_editor->regexError(), std::nullopt);

        // Backspace removes the ')' again and the error returns.
        QTest::keyClick(field("Text to search for..."), Qt::Key_Backspace);
        QVERIFY(m_editor->regexError());
        box("Use regular expression")->click(); // off: no check
        QCOMPARE(m_editor->regexError(), std::nullopt);
        box("Use regular expression")->click(); // on again: checked at once
        QVERIFY(m_editor->regexError());
    }

    void listDeletesAndMoves()
    {
        // Three rules named a, b and c are built through the view model, stored once at the end,
        // and then 'b' is selected.
        for (const char *p : {"a", "b", "c"}) {
            const CorrectionRule r = m_vm->addCorrectionRule();
            CorrectionRule named = r;
            named.pattern = QString::fromLatin1(p);
            m_vm->replaceCorrectionRule(named);
        }
        m_vm->storeCorrectionRules();
        m_editor->selectRule(m_vm->correctionRules().at(1).id);

        // a dragged row: the same move in the stored list
        QVERIFY(list()->model()->moveRows(QModelIndex(), 0, 1, QModelIndex(), 3));
        QStringList order;
        for (const CorrectionRule &r : SettingsService().correctionRules())
            order << r.pattern;
        QCOMPARE(order, (QStringList{"b", "c", "a"}));
        QCOMPARE(m_editor->selectedRuleId(), m_vm->correctionRules().at(0).id); // still "b"

        m_editor->deleteRules({2}); // another row: the selection stays
        QCOMPARE(m_editor->selectedRuleId(), m_vm->correctionRules().at(0).id);
        m_editor->deleteRules({0}); // the selected row
        QCOMPARE(m_editor->selectedRuleId(), std::nullopt);
        // Two of the three rules are deleted, so exactly one stays stored.
        QCOMPARE(SettingsService().correctionRules().size(), 1);
    }

    void returnIsDone()
    {
        button("addRule")->click();
        // Return in the pattern field accepts the dialog and hides it.
        QTest::keyClick(field("Text to search for..."), Qt::Key_Return);
        QCOMPARE(m_editor->result(), int(QDialog::Accepted));
        QVERIFY(!m_editor->isVisible());
    }
};

int main(int argc, char **argv)
{
    // The offscreen platform lets widgets be created, shown and grabbed without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CorrectionRuleEditorViewTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_CorrectionRuleEditorView.moc"
