/*
 * Tests the model and language settings tab: its model rows, the painting of the size badges, the
 * language picker, custom terms, launch at login, and the model download lifecycle driven through
 * the settings view model. For each test, init points the XDG data and config homes at a fresh
 * temporary folder and starts FakeModelHub. It points HF_ENDPOINT at the hub and seeds it with the
 * small model's file. It then builds the view model and the tab, with hooks that record the model
 * and language changes they report. cleanup destroys the tab and the view model before releasing
 * the hub, so stalled transfers can end before the hub goes.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "FakeModelHub.h"
#include "SettingsSandbox.h"
#include "SmallFileSystem.h"
#include "TestAwait.h"
#include "WidgetLookup.h"
#include "Services/Speech/ModelHub.h"
#include "Services/Speech/WhisperModel.h"
#include "Views/Settings/ModelLanguageTab.h"
#include "Views/Settings/SettingsViewModel.h"
#include "Views/Settings/SettingsWindow.h"
#include "platform/Autostart.h"

// The model hub is on the internet, which cannot be reached from here: FakeModelHub plays it on
// 127.0.0.1. Data and autostart folders are private to each test.
class ModelLanguageTabTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<SettingsSandbox> m_sandbox;
    std::unique_ptr<FakeModelHub> m_hub;
    std::unique_ptr<SettingsViewModel> m_vm;
    std::unique_ptr<ModelLanguageTab> m_tab;
    QStringList m_modelChanges;
    QStringList m_languageChanges;
    // The model seeded on the hub. It is already selected at start, as selectingAModel relies on.
    const QString m_id = QStringLiteral("openai_whisper-small");

    QWidget *row(const QString &modelId)
    {
        for (QWidget *w : m_tab->findChildren<QWidget *>("modelRow")) {
            if (w->property("modelId").toString() == modelId)
                return w;
        }
        // qFatal stops the run at once when no row carries the given modelId property.
        qFatal("no row for %s", qPrintable(modelId));
    }
    QPushButton *downloadButton(const QString &modelId)
    {
        for (QPushButton *b : row(modelId)->findChildren<QPushButton *>()) {
            if (b->toolTip() == "Download model")
                return b;
        }
        // Returns null when the row has no button with this tooltip.
        return nullptr;
    }
    QToolButton *cancelButton(const QString &modelId)
    {
        for (QToolButton *b : row(modelId)->findChildren<QToolButton *>()) {
            if (b->toolTip() == "Cancel download")
                return b;
        }
        return nullptr;
    }
    QString modelFile(const QString &modelId) const
    {
        // Dereferences the optional file name, so the id must be one that ModelHub knows.
        return ModelHub::modelRepository() + '/' + *ModelHub::modelFileName(modelId);
    }
    // Runs the event loop until the view model's download has ended.
    void waitForDownloadEnd()
    {
        // The spy exists before the loop checks the id, so a change that arrives during the check
        // is not lost. The loop repeats because the signal may fire before the id is cleared.
        QSignalSpy ended(m_vm.get(), &SettingsViewModel::downloadingModelIdChanged);
        while (m_vm->downloadingModelId())
            QVERIFY(ended.wait(10000));
    }

private slots:
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        // The environment is set before the sandbox and view model are built, so their paths
        // resolve inside the temporary folder.
        qputenv("XDG_DATA_HOME", m_home->filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home->filePath("config").toUtf8());
        m_sandbox = std::make_unique<SettingsSandbox>();
        m_hub = std::make_unique<FakeModelHub>();
        // Downloads are sent to the local fake hub instead of the internet.
        qputenv("HF_ENDPOINT", m_hub->endpoint().toUtf8());
        // 300 × 1024 = 307200 bytes, large enough for progress to be reported before the end.
        m_hub->setFile(modelFile(m_id), QByteArray(300 * 1024, 'w'));
        m_vm = std::make_unique<SettingsViewModel>();
        TestAwait::result(m_vm->loadSettings());
        m_modelChanges.clear();
        m_languageChanges.clear();
        ModelLanguageTab::Hooks hooks;
        hooks.changeModel = [this](QString id) { m_modelChanges << id; };
        hooks.changeLanguage = [this](QString language) { m_languageChanges << language; };
        m_tab = std::make_unique<ModelLanguageTab>(m_vm.get(), hooks);
        m_tab->show();
    }
    void cleanup()
    {
        m_tab.reset();
        m_vm.reset();
        // Releasing the hub ends any stalled transfer, so no connection outlives the test.
        if (m_hub)
            m_hub->release();
        m_hub.reset();
        m_sandbox.reset();
    }

    void showingStoresNothing()
    {
        // Showing the tab must not write a language entry to the settings file.
        QCOMPARE(m_sandbox->readFile().contains("Language"), false);
        // One row per available model.
        QCOMPARE(m_tab->findChildren<QWidget *>("modelRow").size(), WhisperModel::availableModels().size());
    }

    // At the settings window's width every description fits on one line beside the row's items.
    void descriptionsTakeTheFreeWidth()
    {
        // The settings window's size, at which each description should fit on one line.
        m_tab->resize(680, 620);
        QVERIFY(QTest::qWaitForWindowExposed(m_tab.get()));
        for (const WhisperModel &model : WhisperModel::availableModels()) {
            QLabel *description = WidgetLookup::byText<QLabel>(row(model.id), model.description);
            QVERIFY(description);
            // A label shorter than two line spacings holds exactly one line of text.
            QVERIFY2(description->height() < 2 * description->fontMetrics().lineSpacing(), qPrintable(model.description));
        }
    }

    // Each row's size badge, as drawn over the row (the selected one's tint included): the size
    // 6 points from the sides and 2 from the top and bottom of a capsule in the secondary colour
    // at 10 %; past its rounded ends the row shows through.
    void sizeBadgesAreCapsules()
    {
        m_tab->resize(680, 620);
        QVERIFY(QTest::qWaitForWindowExposed(m_tab.get()));
        const QColor secondary = m_tab->palette().color(QPalette::PlaceholderText);
        for (const WhisperModel &model : WhisperModel::availableModels()) {
            QWidget *r = row(model.id);
            QLabel *text = WidgetLookup::byText<QLabel>(r, model.sizeText());
            QVERIFY(text);
            QWidget *badge = text->parentWidget();
            // 12 is the 6-point padding on each side and 4 is the 2-point padding above and below.
            QCOMPARE(badge->size(), text->sizeHint() + QSize(12, 4));
            QCOMPARE(text->pos(), QPoint(6, 2));

            // through the window, whose ground is opaque as on the screen
            const QImage shot = m_tab->grab().toImage();
            const QRect at(badge->mapTo(m_tab.get(), QPoint(0, 0)), badge->size());
            // The sample is taken one pixel above the badge's centre, so it shows the row colour
            // behind the badge.
            const QColor ground = shot.pixelColor(at.center().x(), at.top() - 1);
            const auto over = [&](int channel, int under) {
                // Blends the secondary colour at 10 % over the ground. For example, channel 128
                // over 255 gives 12.8 + 229.5 = 242.3, which rounds to 242.
                return qRound(channel * 0.1 + under * 0.9);
            };
            const QColor filled(over(secondary.red(), ground.red()), over(secondary.green(), ground.green()),
                                over(secondary.blue(), ground.blue()));
            const auto near = [](const QColor &a, const QColor &b) {
                // A tolerance of 3 per channel absorbs rounding in the blend and the renderer.
                return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3
                    && std::abs(a.blue() - b.blue()) <= 3;
            };
            // pixels clear of the antialiased edge: filled inside the capsule, the row outside it
            const double radius = at.height() / 2.0;
            int inside = 0, outside = 0;
            for (int y = 0; y < at.height(); ++y) {
                for (int x = 0; x < at.width(); ++x) {
                    // Pixels under the text label are skipped because glyphs are not badge fill.
                    if (text->geometry().contains(x, y))
                        continue;
                    const double px = x + 0.5, py = y + 0.5;
                    // Clamping x to the straight span between the two end-circle centres makes
                    // distance the gap to the capsule's spine. With height 20, radius 10: the
                    // corner pixel (0.5, 0.5) has axis 10 and distance hypot(9.5, 9.5) ≈ 13.4, so
                    // it counts as outside.
                    const double axis = std::clamp(px, radius, at.width() - radius);
                    const double distance = std::hypot(px - axis, py - radius);
                    const QColor c = shot.pixelColor(at.left() + x, at.top() + y);
                    // Pixels within one unit of the edge, on either side, are left unchecked
                    // because they are antialiased.
                    if (distance <= radius - 1) {
                        ++inside;
                        QVERIFY2(near(c, filled), qPrintable(QStringLiteral("%1 at %2,%3 of %4: %5, not %6")
                                                                 .arg(model.id).arg(x).arg(y).arg(model.sizeText())
                                                                 .arg(c.name(), filled.name())));
                    } else if (distance >= radius + 1) {
                        ++outside;
                        QVERIFY2(near(c, ground), qPrintable(QStringLiteral("%1 corner %2,%3 filled").arg(model.id).arg(x).arg(y)));
                    }
                }
            }
            // The counts prove that the checks actually ran: over 100 filled pixels, and at least
            // 4 corner pixels outside the capsule.
            QVERIFY(inside > 100 && outside >= 4);
        }
    }

    void selectingAModel()
    {
        // Clicking the row that is already selected neither calls the hook nor stores anything.
        QTest::mouseClick(row(m_id), Qt::LeftButton); // already selected: nothing
        QVERIFY(m_modelChanges.isEmpty());
        QVERIFY(!SettingsService().contains("SelectedModel"));

        const QString other = WhisperModel::availableModels().last().id;
        QTest::mouseClick(row(other), Qt::LeftButton);
        QCOMPARE(m_vm->selectedModel(), other);
        QCOMPARE(SettingsService().string("SelectedModel"), other);
        QCOMPARE(m_modelChanges, QStringList{other});
    }

    void language()
    {
        auto *picker = m_tab->findChild<QComboBox *>();
        QCOMPARE(picker->currentData().toString(), "ja");
        const int english = picker->findData("en");
        picker->setCurrentIndex(english);
        // setCurrentIndex does not emit activated, so the signal is emitted by hand to act as a
        // user's choice.
        emit picker->activated(english);
        QCOMPARE(SettingsService().string("Language"), "en");
        QCOMPARE(m_languageChanges, QStringList{"en"});
    }

    void customTerms()
    {
        auto *field = m_tab->findChild<QLineEdit *>();
        QPushButton *add = nullptr;
        for (QPushButton *b : m_tab->findChildren<QPushButton *>())
            if (b->text() == "Add")
                add = b;
        // The Add button starts disabled while the field is empty.
        QVERIFY(add && !add->isEnabled());
        QTest::keyClicks(field, "   ");
        QVERIFY(!add->isEnabled());
        // Return with only blanks adds nothing, just as the disabled button does.
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(m_vm->customTerms().isEmpty());

        field->clear();
        // Leading spaces and the trailing tab are trimmed before the term is stored, and the field
        // is emptied after adding.
        QTest::keyClicks(field, "  Tellwick\t");
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(m_vm->customTerms(), QStringList{"Tellwick"});
        QCOMPARE(SettingsService().customTerms(), QStringList{"Tellwick"});
        QVERIFY(field->text().isEmpty());

        QTest::keyClicks(field, "Tellwick");
        // A duplicate term is not added a second time, and the typed text is left in the field.
        add->click(); // a repeat changes nothing and keeps the field
        QCOMPARE(m_vm->customTerms(), QStringList{"Tellwick"});
        QCOMPARE(field->text(), "Tellwick");

        QList<QLabel *> counts;
        for (QLabel *l : m_tab->findChildren<QLabel *>())
            if (l->text().endsWith("terms registered"))
                counts << l;
        QCOMPARE(counts.size(), 1);
        QCOMPARE(counts.first()->text(), "1 terms registered");

        // Removing the term updates both the stored list and the existing count label.
        m_tab->removeTerm("Tellwick");
        QVERIFY(SettingsService().customTerms().isEmpty());
        QCOMPARE(counts.first()->text(), "0 terms registered");
    }

    void launchAtLogin()
    {
        QCheckBox *box = nullptr;
        for (QCheckBox *b : m_tab->findChildren<QCheckBox *>())
            if (b->text() == "Launch at login")
                box = b;
        QVERIFY(box && !box->isChecked());
        box->click();
        // Autostart works in the private config folder set in init, so the user's real login items
        // are untouched.
        QVERIFY(Autostart::isEnabled());
        box->click();
        QVERIFY(!Autostart::isEnabled());
    }

    void downloadFromTheRow()
    {
        QVERIFY(downloadButton(m_id)->isVisible());
        downloadButton(m_id)->click();
        QCOMPARE(m_vm->downloadingModelId(), std::optional<QString>(m_id));
        // A download starts at once, with progress at zero.
        QCOMPARE(m_vm->modelDownloadProgress(), 0.0);
        QVERIFY(cancelButton(m_id)->isVisible());
        const QString other = WhisperModel::availableModels().last().id;
        QVERIFY(!downloadButton(other)->isEnabled()); // one download at a time
        // A second request while one is running is ignored; the running id stays.
        m_vm->downloadModel(other);
        QCOMPARE(m_vm->downloadingModelId(), std::optional<QString>(m_id));

        waitForDownloadEnd();
        QVERIFY(m_vm->downloadedModelIds().contains(m_id));
        QVERIFY(SettingsService().stringList("DownloadedModelIds").contains(m_id));
        // Progress returns to zero once the download has finished.
        QCOMPARE(m_vm->modelDownloadProgress(), 0.0);
        QCOMPARE(m_vm->modelDownloadError(), std::nullopt);
        QVERIFY(!downloadButton(m_id)->isVisible());
        QVERIFY(downloadButton(other)->isEnabled());
    }

    void cancelledDownloadLeavesNothing()
    {
        // In stall mode, the hub sends part of the file and then holds the connection until
        // released.
        m_hub->setMode(modelFile(m_id), FakeModelHub::Mode::stall);
        m_vm->downloadModel(m_id);
        QSignalSpy progress(m_vm.get(), &SettingsViewModel::modelDownloadProgressChanged);
        // The test waits for some bytes to arrive, so the cancel hits a transfer that is really
        // running.
        while (m_vm->modelDownloadProgress() <= 0)
            QVERIFY(progress.wait(10000));
        // ignoreMessage makes the test fail unless this info message is logged, and keeps it out
        // of the output.
        QTest::ignoreMessage(QtInfoMsg, "モデルダウンロードをキャンセルしました");
        cancelButton(m_id)->click();
        QCOMPARE(m_vm->downloadingModelId(), std::nullopt);
        QCOMPARE(m_vm->modelDownloadProgress(), 0.0);
        QVERIFY(downloadButton(m_id)->isVisible());

        // the transfer ends in the background; nothing is recorded or kept
        QTRY_VERIFY(!m_vm->modelDownloadService().isDownloading());
        QVERIFY(!m_vm->downloadedModelIds().contains(m_id));
        QCOMPARE(m_vm->modelDownloadError(), std::nullopt);
        // The partly downloaded model folder must be gone.
        QVERIFY(!QFileInfo::exists(ModelHub::modelFolder(m_id)));

        // cancelling when nothing runs still says so
        QTest::ignoreMessage(QtInfoMsg, "モデルダウンロードをキャンセルしました");
        m_vm->cancelModelDownload();
    }

    void aCancelledDownloadEndingLateLeavesTheNextOneAlone()
    {
        const QString other = WhisperModel::availableModels().last().id;
        QVERIFY(other != m_id);
        // 200 × 1024 bytes for the second model, served whole.
        m_hub->setFile(modelFile(other), QByteArray(200 * 1024, 'o'));
        m_hub->setMode(modelFile(m_id), FakeModelHub::Mode::stall);
        m_vm->downloadModel(m_id);
        QSignalSpy progress(m_vm.get(), &SettingsViewModel::modelDownloadProgressChanged);
        while (m_vm->modelDownloadProgress() <= 0)
            QVERIFY(progress.wait(10000));
        m_vm->cancelModelDownload();
        // The next download starts before the cancelled transfer has ended.
        m_vm->downloadModel(other); // before the cancelled transfer has ended
        QCOMPARE(m_vm->downloadingModelId(), std::optional<QString>(other));
        // the stalled transfer's connection ends now, while the next download runs: the next one
        // must not have been sent over it
        m_hub->release();
        waitForDownloadEnd();
        // On failure, the error text is printed.
        QVERIFY2(!m_vm->modelDownloadError(), qPrintable(m_vm->modelDownloadError().value_or(QString())));
        QVERIFY(m_vm->downloadedModelIds().contains(other));
        QVERIFY(!m_vm->downloadedModelIds().contains(m_id));
    }

    void aDownloadEndingAfterTheWindowClosedIsStillRecorded()
    {
        m_vm->downloadModel(m_id);
        m_tab.reset();
        // The tab goes first, then the view model; the running transfer must still record the
        // model in the settings file.
        m_vm.reset(); // the window closes while the transfer runs
        QTRY_VERIFY_WITH_TIMEOUT(SettingsService().stringList("DownloadedModelIds").contains(m_id), 10000);
        QVERIFY(QFileInfo::exists(ModelHub::modelFolder(m_id)));
    }

    // A model downloaded while the settings file takes nothing is shown as downloaded, the
    // settings window's save-error line tells, and the record goes with the next save that
    // lands, so the next start knows the model.
    void aDownloadTheSettingsFileDidNotTakeIsToldAndStoredLater()
    {
        // A 256 KiB filesystem at the settings file's folder lets the test make saves fail; the
        // test is skipped where one cannot be made.
        SmallFileSystem fs(QFileInfo(m_sandbox->fileName()).path(), 256 * 1024);
        if (!fs.available())
            QSKIP(qPrintable(fs.reason()));
        SettingsWindow window;
        window.show();
        SettingsViewModel *vm = window.viewModel();
        // Read-only, so the settings save made when the download ends cannot land.
        QVERIFY(fs.setReadOnly(true));
        QSignalSpy ended(vm, &SettingsViewModel::downloadingModelIdChanged);
        vm->downloadModel(m_id);
        while (vm->downloadingModelId())
            QVERIFY(ended.wait(10000));
        QCOMPARE(vm->modelDownloadError(), std::nullopt);
        QVERIFY(vm->downloadedModelIds().contains(m_id));
        auto *line = window.findChild<QLabel *>("saveError");
        QVERIFY(line && line->isVisible());
        QVERIFY2(line->text().startsWith(QStringLiteral("設定を保存できません: ")), qPrintable(line->text()));
        // The settings file on disk does not yet hold the model id.
        QVERIFY(!m_sandbox->readFile().contains(m_id.toUtf8()));

        QVERIFY(fs.setReadOnly(false));
        // The next successful save carries the pending record and hides the error line.
        vm->saveSettings();
        QVERIFY(!line->isVisible());
        QVERIFY(m_sandbox->readFile().contains("DownloadedModelIds=" + m_id.toUtf8()));
    }

    void failedDownloadShowsTheError()
    {
        // The hub answers not found, so the download fails.
        m_hub->setMode(modelFile(m_id), FakeModelHub::Mode::notFound);
        m_vm->downloadModel(m_id);
        waitForDownloadEnd();
        QVERIFY(m_vm->modelDownloadError());
        QVERIFY(!m_vm->downloadedModelIds().contains(m_id));
        QVERIFY(!SettingsService().stringList("DownloadedModelIds").contains(m_id));
        QVERIFY(!QFileInfo::exists(ModelHub::modelFolder(m_id)));
        QVERIFY(downloadButton(m_id)->isVisible());

        // a new start clears the old error at once
        m_hub->setMode(modelFile(m_id), FakeModelHub::Mode::whole);
        m_vm->downloadModel(m_id);
        // The old error clears as soon as the new download starts, not when it ends.
        QCOMPARE(m_vm->modelDownloadError(), std::nullopt);
        // The test waits for the end so cleanup does not tear the hub down mid-transfer.
        waitForDownloadEnd();
    }

    void modelsDownloadedElsewhereShowOnReappearing()
    {
        // Another SettingsService writes the id straight to the file; hiding and showing the tab
        // makes it read the file again.
        SettingsService().addDownloadedModelId(m_id);
        m_tab->hide();
        m_tab->show();
        QVERIFY(m_vm->downloadedModelIds().contains(m_id));
        QVERIFY(!downloadButton(m_id)->isVisible());
    }
};

int main(int argc, char **argv)
{
    // Set before QApplication so the tab can be shown and grabbed without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ModelLanguageTabTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_ModelLanguageTab.moc"
