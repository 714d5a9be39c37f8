/*
 * Exercises the custom-instruction settings tab together with the edit sheet and delete
 * confirmation it opens, clicking through them the way a user would. Each test gets a fresh
 * sandbox and a view model whose loadSettings seeds four presets, so row counts start at four and
 * a fifth instruction lands at row 4. Widgets are found through WidgetLookup by text, by symbol
 * name or by a role property. Results are read back from the view model and from a new
 * SettingsService over the sandbox. Shortcuts live on the shared KeyboardShortcuts instance under
 * customInstruction_ followed by the instruction id.
 */
#include <QApplication>
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "SettingsSandbox.h"
#include "TestAwait.h"
#include "WidgetLookup.h"
#include "Views/Settings/CustomInstructionEditSheet.h"
#include "Views/Settings/CustomInstructionTab.h"
#include "Views/Settings/SettingsViewModel.h"
#include "Views/Settings/ShortcutRecorder.h"
#include "platform/ShortcutKeys.h"

namespace {
// Returns the text of the first label under row whose dynamic 'role' property is 'shortcut', or an
// empty string when the row has none.
QString shortcutText(QWidget *row)
{
    for (QLabel *l : row->findChildren<QLabel *>()) {
        if (l->property("role").toString() == QLatin1String("shortcut"))
            return l->text();
    }
    return {};
}

// Builds a test instruction with a fixed prompt; no id is set here, so it keeps whatever
// CustomInstruction gives by default.
CustomInstruction instruction(const QString &name, const QString &description = {})
{
    CustomInstruction i;
    i.name = name;
    i.prompt = "Do it";
    i.description = description;
    return i;
}
} // namespace

// The tab and its editor sheet together, the way the user meets them.
class CustomInstructionTabTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<SettingsSandbox> m_sandbox;
    std::unique_ptr<SettingsViewModel> m_vm;
    std::unique_ptr<CustomInstructionTab> m_tab;

    QWidget *row(int i) { return m_tab->rows().at(i); }
    QPushButton *newButton() { return WidgetLookup::byText<QPushButton>(m_tab.get(), "New Custom Instruction"); }
    // The sheet's line edits are taken by position: 0 is the name, 1 the icon and 2 the
    // description, as editingKeepsIdentityAndPreset checks against a preset's fields.
    static QLineEdit *field(QWidget *sheet, int i) { return sheet->findChildren<QLineEdit *>().at(i); }

private slots:
    void init()
    {
        m_sandbox = std::make_unique<SettingsSandbox>();
        m_vm = std::make_unique<SettingsViewModel>();
        TestAwait::result(m_vm->loadSettings()); // seeds the four presets
        m_tab = std::make_unique<CustomInstructionTab>(m_vm.get());
        // A tall fixed size so the rows and labels the tests look for are laid out and visible.
        m_tab->resize(680, 900);
        m_tab->show();
    }
    void cleanup()
    {
        m_tab.reset();
        m_vm.reset();
        m_sandbox.reset();
    }

    void presetsEmptyListAndProviderWarning()
    {
        // The four seeded presets can only be edited: the trash button is disabled with a tooltip
        // saying so, and a preset starts with no shortcut.
        QCOMPARE(m_tab->rows().size(), 4);
        QVERIFY(WidgetLookup::showsLabel(m_tab.get(), "4 instructions registered"));
        QWidget *preset = row(0);
        QVERIFY(WidgetLookup::byText<QLabel>(preset, "Preset"));
        QVERIFY(!WidgetLookup::symbolButton(preset, "trash")->isEnabled());
        QCOMPARE(WidgetLookup::symbolButton(preset, "trash")->toolTip(), "Preset instructions cannot be deleted. You can edit them instead.");
        QCOMPARE(shortcutText(preset), "No shortcut");
        // The warning shows while no AI provider is chosen and goes away once the view model has
        // one.
        const QString warning = "Configure an AI provider in the AI Processing tab to use custom instructions.";
        QVERIFY(WidgetLookup::showsLabel(m_tab.get(), warning));
        m_vm->setLlmProvider(LlmProviderType::openAICompatible);
        QVERIFY(!WidgetLookup::showsLabel(m_tab.get(), warning));

        // An empty list replaces the rows with an empty-state label and a count of 0.
        m_vm->setCustomInstructions({});
        QVERIFY(WidgetLookup::showsLabel(m_tab.get(), "0 instructions registered"));
        QVERIFY(WidgetLookup::showsLabel(m_tab.get(), "No custom instructions registered."));
        QVERIFY(m_tab->rows().isEmpty());
    }

    void limitOfTwenty()
    {
        QList<CustomInstruction> list;
        // Nineteen instructions leave room for one more, so New stays enabled; adding a twentieth
        // disables it and shows the limit label.
        for (int i = 0; i < 19; ++i)
            list << instruction(QString::number(i));
        m_vm->setCustomInstructions(list);
        QVERIFY(newButton()->isEnabled());
        QVERIFY(!WidgetLookup::showsLabel(m_tab.get(), "Maximum of 20 instructions reached"));
        list << instruction("20th");
        m_vm->setCustomInstructions(list);
        QVERIFY(!newButton()->isEnabled());
        QVERIFY(WidgetLookup::showsLabel(m_tab.get(), "Maximum of 20 instructions reached"));

        // editing still replaces with 20 stored
        WidgetLookup::symbolButton(row(19), "pencil")->click();
        auto *sheet = m_tab->editSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->confirmButton()->text(), "Save");
        // Renaming row 19 while at the limit replaces it in place: the count stays 20 and the id
        // stays the same.
        field(sheet, 0)->setText("Twentieth");
        sheet->confirmButton()->click();
        QCOMPARE(m_vm->customInstructions().size(), 20);
        QCOMPARE(m_vm->customInstructions().at(19).name, "Twentieth");
        QCOMPARE(m_vm->customInstructions().at(19).id, list.at(19).id);
    }

    void newInstructionThroughTheSheet()
    {
        newButton()->click();
        CustomInstructionEditSheet *sheet = m_tab->editSheet();
        QVERIFY(sheet && sheet->isVisible());
        QCOMPARE(sheet->windowTitle(), "New Custom Instruction");
        QCOMPARE(sheet->confirmButton()->text(), "Add");
        // The id is fixed when the sheet opens, and the recorder is already named after it, so a
        // shortcut can be recorded before the instruction is added.
        const QString id = sheet->instructionId();
        QCOMPARE(sheet->recorder()->name(), "customInstruction_" + id);
        // Add stays disabled until name and prompt both hold something besides whitespace.
        QVERIFY(!sheet->confirmButton()->isEnabled());
        field(sheet, 0)->setText("  Bullets ");
        QVERIFY(!sheet->confirmButton()->isEnabled());
        auto *prompt = sheet->findChild<QPlainTextEdit *>();
        prompt->setPlainText(" \n \n");
        QVERIFY(!sheet->confirmButton()->isEnabled()); // spaces and line breaks only
        prompt->setPlainText("\n  Make bullets\nshort ones\n\n");
        // The icon field is cleared on purpose; the stored icon is then expected to be the default
        // compared further down.
        field(sheet, 1)->clear(); // icon
        QVERIFY(sheet->confirmButton()->isEnabled());
        // a shortcut recorded in the sheet is stored by the facility at once
        KeyboardShortcuts::instance()->setShortcut(sheet->recorder()->name(),
                                                   KeyboardShortcuts::Shortcut{11, ShortcutKeys::Control});
        sheet->confirmButton()->click();
        // QTRY_VERIFY keeps processing events until the tab no longer reports an open sheet.
        QTRY_VERIFY(!m_tab->editSheet());

        const auto stored = SettingsService().customInstructions();
        QCOMPARE(stored.size(), 5);
        const CustomInstruction &added = stored.last();
        QCOMPARE(added.id, id);
        // Name and prompt are stored trimmed: the surrounding spaces and the outer line breaks go,
        // while the inner line break stays.
        QCOMPARE(added.name, "Bullets");
        QCOMPARE(added.prompt, "Make bullets\nshort ones");
        QCOMPARE(added.icon, QStringLiteral("\U0001F4A1"));
        QVERIFY(added.isEnabled);
        QVERIFY(!added.isPreset);
        // The new row at index 4 shows the shortcut recorded while the sheet was open.
        QCOMPARE(shortcutText(row(4)), KeyboardShortcuts::displayText({11, ShortcutKeys::Control}));

        // a later "New" opens an empty sheet with another id
        newButton()->click();
        QVERIFY(m_tab->editSheet()->instructionId() != id);
        QCOMPARE(field(m_tab->editSheet(), 0)->text(), "");
        // Escape closes the sheet without adding anything, so five instructions remain stored.
        QTest::keyClick(m_tab->editSheet(), Qt::Key_Escape);
        QTRY_VERIFY(!m_tab->editSheet());
        QCOMPARE(SettingsService().customInstructions().size(), 5);
    }

    void editingKeepsIdentityAndPreset()
    {
        // Row 1 is a preset; it is copied first so the sheet's fields and the saved result can be
        // compared against it.
        const CustomInstruction preset = m_vm->customInstructions().at(1);
        WidgetLookup::symbolButton(row(1), "pencil")->click();
        auto *sheet = m_tab->editSheet();
        QCOMPARE(sheet->windowTitle(), "Edit Custom Instruction");
        QCOMPARE(field(sheet, 0)->text(), preset.name);
        QCOMPARE(field(sheet, 1)->text(), preset.icon);
        QCOMPARE(field(sheet, 2)->text(), preset.description);
        QCOMPARE(sheet->findChild<QPlainTextEdit *>()->toPlainText(), preset.prompt);
        QCOMPARE(sheet->recorder()->name(), "customInstruction_" + preset.id);
        // a shortcut recorded and then cancelled stays stored for the instruction
        KeyboardShortcuts::instance()->setShortcut(sheet->recorder()->name(), KeyboardShortcuts::Shortcut{0, ShortcutKeys::Option});
        sheet->cancelButton()->click();
        QTRY_VERIFY(!m_tab->editSheet());
        QVERIFY(KeyboardShortcuts::instance()->shortcut("customInstruction_" + preset.id));
        // The row shows the kept shortcut right after the cancel.
        QCOMPARE(shortcutText(row(1)), KeyboardShortcuts::displayText({0, ShortcutKeys::Option}));

        WidgetLookup::symbolButton(row(1), "pencil")->click();
        sheet = m_tab->editSheet();
        // Unticking Enabled and pressing Return in the name field saves: the id and preset flag
        // survive, the row is dimmed, and an untouched row carries no graphics effect.
        WidgetLookup::byText<QCheckBox>(sheet, "Enabled")->click();
        QTest::keyClick(field(sheet, 0), Qt::Key_Return);
        QTRY_VERIFY(!m_tab->editSheet());
        const CustomInstruction stored = SettingsService().customInstructions().at(1);
        QCOMPARE(stored.id, preset.id);
        QVERIFY(stored.isPreset);
        QVERIFY(!stored.isEnabled);
        QVERIFY(WidgetLookup::isDimmed(row(1)));
        QVERIFY(!row(0)->graphicsEffect());
    }

    void deleteAsksFirst()
    {
        // Added after the four presets, so it becomes row 4; its trash button is usable and has a
        // plain Delete tooltip.
        CustomInstruction own = instruction("Mine", "");
        m_vm->addCustomInstruction(own);
        QWidget *mine = row(4);
        QCOMPARE(WidgetLookup::labelTexts(mine).filter("Mine").size(), 1);
        QCOMPARE(WidgetLookup::symbolButton(mine, "trash")->toolTip(), "Delete");

        // Delete asks first; Cancel closes the box and all five instructions stay stored.
        WidgetLookup::symbolButton(mine, "trash")->click();
        QMessageBox *box = m_tab->deleteConfirmation();
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->text(), "Delete \"Mine\"?");
        QCOMPARE(box->informativeText(), "This custom instruction will be permanently deleted.");
        WidgetLookup::byText<QPushButton>(box, "Cancel")->click();
        QTRY_VERIFY(!m_tab->deleteConfirmation());
        QCOMPARE(SettingsService().customInstructions().size(), 5);

        WidgetLookup::symbolButton(row(4), "trash")->click();
        // Confirming removes the instruction from the store and from the rows, leaving the four
        // presets.
        WidgetLookup::byText<QPushButton>(m_tab->deleteConfirmation(), "Delete")->click();
        QTRY_VERIFY(!m_tab->deleteConfirmation());
        QCOMPARE(SettingsService().customInstructions().size(), 4);
        QCOMPARE(m_tab->rows().size(), 4);

        // a name that looks like markup is shown as typed
        m_vm->addCustomInstruction(instruction("<b>Bold</b>", ""));
        WidgetLookup::symbolButton(row(4), "trash")->click();
        // The box's main text label is found by the object name QMessageBox gives it, so the text
        // can be checked exactly as displayed.
        auto *label = m_tab->deleteConfirmation()->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        const QString literal = QStringLiteral("Delete \"<b>Bold</b>\"?");
        QCOMPARE(label->text(), literal);
        // The size hint must fit the whole literal string, tags included, which it would not if
        // the tags were rendered as bold text.
        QVERIFY(label->sizeHint().width() >= label->fontMetrics().horizontalAdvance(literal));
        WidgetLookup::byText<QPushButton>(m_tab->deleteConfirmation(), "Cancel")->click();
    }
};

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CustomInstructionTabTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_CustomInstructionTab.moc"
