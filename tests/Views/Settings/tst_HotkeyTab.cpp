/*
 * Checks the hotkey settings tab against a sandboxed settings store while counting calls to the
 * reload callback the tab is given. The callback also records whether the stored hotkey flag
 * already matched the view model when it ran, which shows the tab saved before asking for a
 * reload. Tests click check boxes and picker segments found by their text, then read results from
 * a fresh SettingsService, the view model and KeyboardShortcuts. Between them they cover which
 * changes save, which also reload, and which recorders are enabled.
 */
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "SettingsSandbox.h"
#include "TestAwait.h"
#include "Services/System/ShortcutName.h"
#include "Views/Settings/HotkeyTab.h"
#include "Views/Settings/SettingsViewModel.h"
#include "Views/Settings/SegmentedPicker.h"
#include "Views/Settings/SettingsWidgets.h"
#include "Views/Settings/ShortcutRecorder.h"
#include "WidgetLookup.h"

// The controller's reload is counted; it reads the settings file, so the tab must have saved
// before it is asked.
class HotkeyTabTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<SettingsSandbox> m_sandbox;
    std::unique_ptr<SettingsViewModel> m_vm;
    std::unique_ptr<HotkeyTab> m_tab;
    // Reset in init before each test; counts the reload callbacks.
    int m_reloads = 0;
    // Goes false once a reload runs while the stored hotkey flag still differs from the view
    // model's.
    bool m_savedBeforeReload = true;
    bool m_expectHotkeyEnabled = true;

    QCheckBox *box(const QString &text)
    {
        for (QCheckBox *b : m_tab->findChildren<QCheckBox *>()) {
            if (b->text() == text)
                return b;
        }
        // qFatal ends the whole run when no box has this text, so a changed label fails loudly
        // rather than returning null.
        qFatal("no check box %s", qPrintable(text));
    }
    // Returns the visibility of the first label with exactly this text, and is fatal when there is
    // none.
    bool shown(const QString &labelText)
    {
        for (QLabel *l : m_tab->findChildren<QLabel *>()) {
            if (l->text() == labelText)
                return l->isVisible();
        }
        qFatal("no label %s", qPrintable(labelText));
    }

private slots:
    void init()
    {
        m_sandbox = std::make_unique<SettingsSandbox>();
        m_vm = std::make_unique<SettingsViewModel>();
        TestAwait::result(m_vm->loadSettings());
        m_reloads = 0;
        // The callback compares store and view model at the moment it is called.
        m_tab = std::make_unique<HotkeyTab>(m_vm.get(), [this] {
            ++m_reloads;
            m_savedBeforeReload = SettingsService().hotkeyEnabled() == m_vm->hotkeyEnabled();
        });
        m_tab->show();
    }
    void cleanup()
    {
        m_tab.reset();
        m_vm.reset();
        m_sandbox.reset();
    }

    void openingSavesAndReloadsNothing()
    {
        QCOMPARE(m_reloads, 0);
        // Only opening the tab writes no HotkeyEnabled key and asks for no reload.
        QVERIFY(!SettingsService().contains("HotkeyEnabled"));
    }

    void globalShortcutSwitch()
    {
        // Switching the global shortcut off saves, reloads once and disables only the toggle
        // recorder; the cancel recorder stays usable.
        box("Enable global shortcut")->click();
        QCOMPARE(m_reloads, 1);
        QVERIFY(m_savedBeforeReload);
        QCOMPARE(SettingsService().hotkeyEnabled(), false);
        QVERIFY(!m_tab->recorder(ShortcutName::toggleRecording().rawValue)->isEnabled());
        QVERIFY(m_tab->recorder(ShortcutName::cancelRecording().rawValue)->isEnabled());
        box("Enable global shortcut")->click();
        QCOMPARE(m_reloads, 2);
        QVERIFY(m_tab->recorder(ShortcutName::toggleRecording().rawValue)->isEnabled());
    }

    void keyModes()
    {
        const QString holdLine = "Hold the right Alt key to record (release to stop).";
        // Segment 1 is the hold mode; it starts checked with its hint line shown.
        QVERIFY(shown(holdLine));
        auto *picker = m_tab->findChildren<SegmentedPicker *>().first();
        QCOMPARE(picker->segment(1)->text(), "Hold (Push-to-Talk)");
        QVERIFY(picker->segment(1)->isChecked());
        // Picking the other segment stores 'tap' and reloads once, and the hold hint is hidden.
        QTest::mouseClick(WidgetLookup::byText<QPushButton>(picker, "Tap (Toggle)"), Qt::LeftButton);
        QCOMPARE(SettingsService().string("RightOptionMode"), "tap");
        QCOMPARE(m_reloads, 1);
        QVERIFY(!shown(holdLine));

        // Switching the right Alt key off hides the picker but keeps the chosen mode in the view
        // model.
        box("Use right Alt key to start/stop recording")->click();
        QVERIFY(!picker->isVisible());
        QCOMPARE(m_vm->rightOptionMode(), "tap"); // kept for when the key is switched on again

        // an unexpected stored mode shows the hold lines
        m_vm->setFnKeyMode("sideways");
        box("Use Fn key to start/stop recording")->click();
        QVERIFY(shown("Hold the Fn key to record (release to stop)."));
    }

    void aiCommandAndAutoPaste()
    {
        const QString note = "※ Provider and API key settings are required in the AI Processing tab.";
        // Disabling the AI command shortcut reloads once, disables its recorder and leaves the
        // provider note visible.
        box("Enable AI command shortcut")->click();
        QVERIFY(!m_tab->recorder(ShortcutName::aiCommand().rawValue)->isEnabled());
        QVERIFY(shown(note));
        QCOMPARE(m_reloads, 1);

        box("Auto-paste text to active app after recognition")->click();
        QCOMPARE(SettingsService().autoPaste(), false);
        QCOMPARE(m_reloads, 1); // stored, not reloaded
    }

    // The Fn warning: three caption texts (what is needed in medium weight and the primary colour,
    // why in the primary colour, where it may not work in the secondary one) beside an orange
    // triangle, 10 points inside a box as wide as the section, tinted orange at 8 % with rounded
    // corners.
    void fnWarningBox()
    {
        box("Use Fn key to start/stop recording")->click();
        const QStringList texts{"To use this feature, the keyboard must report the Fn key to the system:",
                                "Most keyboards handle Fn themselves and never send it.",
                                "Fn key events may not reach apps on external keyboards."};
        const QList<std::pair<QFont::Weight, QPalette::ColorRole>> looks{
            {QFont::Medium, QPalette::WindowText}, {QFont::Normal, QPalette::WindowText}, {QFont::Normal, QPalette::PlaceholderText}};
        // A caption built the standard way gives the reference point size for the three texts.
        const std::unique_ptr<QLabel> caption(SettingsWidgets::caption(QString()));
        QWidget *warning = nullptr;
        // For each text this checks size, weight and colour role, then walks up its parents to the
        // widget named infoBox, so warning ends as the last text's box.
        for (qsizetype i = 0; i < texts.size(); ++i) {
            QLabel *text = WidgetLookup::byText<QLabel>(m_tab.get(), texts.at(i));
            QVERIFY2(text && text->isVisible(), qPrintable(texts.at(i)));
            QCOMPARE(text->font().pointSizeF(), caption->font().pointSizeF());
            QCOMPARE(text->font().weight(), looks.at(i).first);
            QCOMPARE(text->palette().color(text->foregroundRole()), m_tab->palette().color(looks.at(i).second));
            for (warning = text; warning && warning->objectName() != "infoBox";)
                warning = warning->parentWidget();
        }
        QVERIFY(warning);
        QLabel *symbol = nullptr;
        for (QLabel *l : warning->findChildren<QLabel *>())
            symbol = l->property("symbol").toString() == "exclamationmark.triangle" ? l : symbol;
        QVERIFY(symbol);
        QCOMPARE(symbol->pos(), QPoint(10, 10));
        const QImage drawn = symbol->pixmap().toImage();
        int orange = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor c = drawn.pixelColor(x, y);
                // Only pixels at least half opaque count; each must be orange, and there must be
                // more than ten of them.
                if (c.alpha() >= 128) {
                    QVERIFY2(c.red() > 200 && c.green() > 120 && c.green() < 190 && c.blue() < 40, qPrintable(c.name()));
                    ++orange;
                }
            }
        }
        QVERIFY(orange > 10);
        QCOMPARE(warning->width(), WidgetLookup::byText<QCheckBox>(m_tab.get(), "Use Fn key to start/stop recording")->width());

        // drawn over the page: orange at 8 % inside, the page at the rounded corners
        m_tab->resize(680, 2000);
        const QImage shot = m_tab->grab().toImage();
        const QPoint at = warning->mapTo(m_tab.get(), QPoint(0, 0));
        // Two pixels above the box is plain page, four pixels inside is the tinted fill, and the
        // box's own top-left pixel falls outside its rounded corner.
        const QColor ground = shot.pixelColor(at + QPoint(warning->width() / 2, -2));
        const QColor inside = shot.pixelColor(at + QPoint(warning->width() / 2, 4));
        const QColor corner = shot.pixelColor(at);
        // Blends one channel over the page at 8 %: on a white page green becomes 165*0.08+255*0.92
        // = 247.8, rounded to 248.
        const auto over = [&](int channel, int under) { return qRound(channel * 0.08 + under * 0.92); };
        const QColor tint(over(255, ground.red()), over(165, ground.green()), over(0, ground.blue()));
        // Allows one unit per channel for rounding differences in the blend.
        const auto near = [](const QColor &a, const QColor &b) {
            return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1 && std::abs(a.blue() - b.blue()) <= 1;
        };
        QVERIFY2(near(inside, tint), qPrintable(inside.name() + " not " + tint.name()));
        QVERIFY2(near(corner, ground), qPrintable(corner.name() + " not " + ground.name()));
    }

    void recordersOnlyReload()
    {
        // Set in the view model only; clearing a recorder must not save it along with the
        // shortcut.
        m_vm->setAutoCopy(true); // not stored by a recorder
        // A shortcut is set directly on the shared instance and then cleared through the
        // recorder's tool button.
        KeyboardShortcuts::instance()->setShortcut(ShortcutName::cancelRecording().rawValue, KeyboardShortcuts::Shortcut{53, 0});
        m_tab->recorder(ShortcutName::cancelRecording().rawValue)->findChild<QToolButton *>()->click();
        QCOMPARE(m_reloads, 1);
        // Clearing removes the shortcut and triggers exactly one reload, while AutoCopy still
        // reads false from the store.
        QCOMPARE(KeyboardShortcuts::instance()->shortcut(ShortcutName::cancelRecording().rawValue), std::nullopt);
        QCOMPARE(SettingsService().boolValue("AutoCopy"), false);
    }
};

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    HotkeyTabTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_HotkeyTab.moc"
