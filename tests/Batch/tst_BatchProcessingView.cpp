/*
 * Drives BatchProcessingView through its widgets, which it finds by object name, while a
 * ScriptedTranscriber is scripted for each test. Files come in by simulated drops, clicks, the
 * file dialog or directly through the view model. Each test then reads the list model's roles, the
 * labels and the button states. init builds a fresh settings sandbox, transcriber and shown view
 * for every test and keeps a raw pointer to the transcriber after its ownership moves into the
 * view model; cleanup tears them down. The duringLoad and duringCall callbacks run inside a
 * transcription, so assertions there see the view mid-run, and QTRY_VERIFY spins the event loop
 * until the run has ended.
 */
#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>
#include <qcoro/qcorocore.h>

#include "Batch/BatchProcessingView.h"
#include "Views/Main/ElidedLabel.h"
#include "ScriptedTranscriber.h"
#include "SettingsSandbox.h"
#include "Models/SettingsService.h"

class BatchProcessingViewTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<SettingsSandbox> m_sandbox;
    // Lets tests read what the view stored in the sandboxed settings, such as LastFolder after the
    // file dialog.
    SettingsService m_settings;
    // Taken in init before the transcriber moves into the view model, so tests can still script
    // failures and callbacks through it.
    ScriptedTranscriber *m_speech = nullptr;
    std::unique_ptr<BatchProcessingView> m_view;

    // Gives setup a path that skips the UI, such as addFiles, and gives checks access to state the
    // widgets do not show.
    BatchProcessingViewModel *vm() const { return m_view->viewModel(); }
    template<typename T>
    T *child(const char *name) const
    {
        T *widget = m_view->findChild<T *>(QLatin1String(name));
        // qFatal stops the whole run when a name is missing, so a renamed widget fails loudly
        // instead of being dereferenced as null.
        if (!widget)
            qFatal("no widget %s", name);
        return widget;
    }
    // What the list shows in each row for one of its roles.
    QStringList rowTexts(int role) const
    {
        QStringList texts;
        // Reads through the list view's own model rather than the view model's file list, so it
        // checks the texts the rows are actually given.
        const QAbstractItemModel *model = child<QListView>("fileList")->model();
        for (int i = 0; i < model->rowCount(); ++i)
            texts << model->index(i, 0).data(role).toString();
        return texts;
    }
    QStringList names() const { return rowTexts(Qt::DisplayRole); }
    QStringList statusCaptions() const { return rowTexts(BatchFileListModel::StatusTextRole); }
    QStringList captions() const { return rowTexts(BatchFileListModel::CaptionRole); }
    void drop(const QList<QUrl> &dropped)
    {
        // Mimics a real drag: the enter event is sent and must be accepted before the drop, both
        // at the view's centre, with the URLs carried as MIME data.
        QMimeData mime;
        mime.setUrls(dropped);
        const QPoint at(m_view->width() / 2, m_view->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_view.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent event(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_view.get(), &event);
        QVERIFY(event.isAccepted());
    }

private slots:
    void init()
    {
        m_sandbox = std::make_unique<SettingsSandbox>();
        auto speech = std::make_unique<ScriptedTranscriber>();
        m_speech = speech.get();
        // The transcriber moves into the view model here; m_speech was taken just before, so it
        // still reaches the same object.
        m_view = std::make_unique<BatchProcessingView>(new BatchProcessingViewModel(std::move(speech)));
        m_view->resize(700, 500);
        m_view->show();
        // The visibility checks need a shown, exposed window; with the offscreen platform chosen
        // in main, no display is needed.
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    void cleanup()
    {
        // Torn down in reverse order of creation, the view before the sandbox.
        m_view.reset();
        m_sandbox.reset();
    }

    void emptyListShowsDropAreaAndDisablesActions()
    {
        // With no files, the drop area replaces the list and only Add Files is usable.
        QCOMPARE(child<QWidget>("dropArea")->isVisible(), true);
        QVERIFY(!child<QListView>("fileList")->isVisible());
        QVERIFY(child<QPushButton>("addFilesButton")->isEnabled());
        QVERIFY(!child<QPushButton>("removeSelectedButton")->isEnabled());
        QVERIFY(!child<QPushButton>("clearAllButton")->isEnabled());
        QVERIFY(!child<QPushButton>("startButton")->isEnabled());
        QVERIFY(!child<QPushButton>("cancelButton")->isVisible());
        QVERIFY(!child<QToolButton>("exportButton")->isEnabled());
        QCOMPARE(child<QLabel>("countLabel")->text(), "0 files");
        QCOMPARE(child<QLabel>("statusLabel")->text(), "Add files to begin");
        QVERIFY(!child<QProgressBar>("progressBar")->isVisible());

        QStringList captions;
        // The menu offers the three formats in this order, and the export test relies on it by
        // index.
        for (QAction *action : child<QToolButton>("exportButton")->menu()->actions())
            captions << action->text();
        QCOMPARE(captions, (QStringList{"Text (.txt)", "SRT Subtitle (.srt)",
                                        "WebVTT Subtitle (.vtt)"}));
    }

    void dropAddsOnlyAudioFiles()
    {
        // notes.txt is not audio and the https URL is not a local file, so only a.wav and b.MP3
        // enter; the extension check ignores case.
        drop(ScriptedTranscriber::fileUrls({"a.wav", "b.MP3", "notes.txt"}) + QList<QUrl>{QUrl("https://example.com/c.wav")});
        // A second drop appends after the first.
        drop(ScriptedTranscriber::fileUrls({"c.flac"}));
        QCOMPARE(names(), (QStringList{"a.wav", "b.MP3", "c.flac"}));
        QCOMPARE(statusCaptions(), (QStringList{"Waiting", "Waiting", "Waiting"}));
        QVERIFY(child<QListView>("fileList")->isVisible());
        QVERIFY(child<QPushButton>("startButton")->isEnabled());
        QCOMPARE(child<QLabel>("countLabel")->text(), "3 files");
        // An empty drop must still pass drop()'s acceptance checks, but it leaves the three files
        // as they were.
        drop({});
        QCOMPARE(vm()->files().size(), 3);
    }

    void removeSelectedKeepsTheOthersInOrder()
    {
        vm()->addFiles(ScriptedTranscriber::fileUrls({"1.wav", "2.wav", "3.wav", "4.wav", "5.wav"}));
        auto *list = child<QListView>("fileList");
        // Ctrl-clicks rows 1 and 3, that is 2.wav and 4.wav, adding each to the selection.
        for (int row : {1, 3}) {
            const QRect rect = list->visualRect(list->model()->index(row, 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rect.center());
        }
        QCOMPARE(m_view->selectedFiles().size(), 2);
        QVERIFY(child<QPushButton>("removeSelectedButton")->isEnabled());

        QTest::mouseClick(child<QPushButton>("removeSelectedButton"), Qt::LeftButton);
        // 1, 3 and 5 keep their order and the selection empties, so Remove Selected turns disabled
        // again.
        QCOMPARE(names(), (QStringList{"1.wav", "3.wav", "5.wav"}));
        QVERIFY(m_view->selectedFiles().isEmpty());
        QVERIFY(!list->selectionModel()->hasSelection());
        QVERIFY(!child<QPushButton>("removeSelectedButton")->isEnabled());
    }

    void runShowsCancelProgressAndOutcomes()
    {
        vm()->addFiles(ScriptedTranscriber::fileUrls({"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"}));
        m_speech->failingFiles = {"b.wav"};
        bool checked = false;
        // Runs inside the transcription of each file; only c.wav, the third of five, is checked.
        m_speech->duringCall = [&](const QString &name) {
            if (name != "c.wav")
                return;
            checked = true;
            QVERIFY(child<QPushButton>("cancelButton")->isVisible());
            QVERIFY(!child<QPushButton>("startButton")->isVisible());
            QVERIFY(child<QProgressBar>("progressBar")->isVisible());
            // a.wav has completed and b.wav has failed, so 2 of 5 files are done: 40%.
            QCOMPARE(child<QLabel>("percentLabel")->text(), "40%");
            QVERIFY(!child<QLabel>("countLabel")->isVisible());
            QVERIFY(child<QToolButton>("exportButton")->isEnabled()); // a.wav is done
            // The name sits between the Unicode isolate marks U+2068 and U+2069, and (3/5) counts
            // the file in hand.
            QCOMPARE(child<QLabel>("statusLabel")->text(), "Processing: \u2068c.wav\u2069 (3/5)");
            QCOMPARE(statusCaptions(),
                     (QStringList{"Completed", "Error", "Processing...", "Waiting", "Waiting"}));
        };
        QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
        // The click returns while the run goes on.
        QVERIFY(vm()->statusMessage().startsWith("Loading model"));
        // QTRY_VERIFY keeps the event loop running until the check holds, which lets the
        // asynchronous run proceed to its end.
        QTRY_VERIFY(!vm()->isProcessing() && vm()->statusMessage().startsWith("Completed:"));
        QVERIFY(checked);

        QCOMPARE(child<QLabel>("statusLabel")->text(), "Completed: 4/5 files");
        // A completed row's caption is the length of its transcript: "text of a.wav" has 13
        // characters, as does each other one-letter name. The failed row shows its error text
        // instead.
        QCOMPARE(captions(),
                 (QStringList{"13 characters", QString::fromUtf8("読めません: b.wav"),
                              "13 characters", "13 characters", "13 characters"}));
        QCOMPARE(statusCaptions()[1], "Error");
        QVERIFY(child<QPushButton>("startButton")->isVisible());
        QCOMPARE(child<QLabel>("countLabel")->text(), "5 files");
    }

    // Progress rewrites rows in place: the user's scroll position, current row and selection
    // survive a run, and the list is never rebuilt.
    void listKeepsItsPlaceWhileARunUpdatesRows()
    {
        QStringList many;
        // With 60 rows, row 45 needs a scroll to be seen, which the check on scrolled confirms.
        for (int i = 0; i < 60; ++i)
            many << QStringLiteral("file%1.wav").arg(i);
        vm()->addFiles(ScriptedTranscriber::fileUrls(many));
        auto *list = child<QListView>("fileList");
        const QModelIndex row45 = list->model()->index(45, 0);
        list->scrollTo(row45);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(row45).center());
        const int scrolled = list->verticalScrollBar()->value();
        QVERIFY(scrolled > 0);
        QCOMPARE(list->currentIndex().row(), 45);
        QCOMPARE(m_view->selectedFiles(), QSet<QUuid>{vm()->files()[45].id});

        // A rebuilt list would show up as a model reset, and the one late file as a single
        // insertion.
        QSignalSpy resets(list->model(), &QAbstractItemModel::modelReset);
        QSignalSpy inserts(list->model(), &QAbstractItemModel::rowsInserted);
        QSet<int> scrollValues, currentRows;
        m_speech->duringCall = [&](const QString &name) {
            // late.wav arrives mid-run as the only insertion; it is not part of this run.
            if (name == "file10.wav")
                vm()->addFiles(ScriptedTranscriber::fileUrls({"late.wav"}));
            // Sets collect values, so any scroll position or current row other than the starting
            // one would add a second element.
            scrollValues << list->verticalScrollBar()->value();
            currentRows << list->currentIndex().row();
        };
        QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
        QTRY_VERIFY(!vm()->isBusy());
        QCOMPARE(scrollValues, QSet<int>{scrolled});
        QCOMPARE(currentRows, QSet<int>{45});
        // 60 of the 61 rows read Completed; late.wav stays Waiting.
        QCOMPARE(statusCaptions().count("Completed"), 60);
        QCOMPARE(list->verticalScrollBar()->value(), scrolled);
        QCOMPARE(list->currentIndex().row(), 45);
        QCOMPARE(m_view->selectedFiles(), QSet<QUuid>{vm()->files()[45].id});
        QCOMPARE(resets.size(), 0);
        QCOMPARE(inserts.size(), 1);
    }

    // A cancelled run still finishes the file in hand; until then Start is shown but cannot be
    // pressed, while the status line already reads as cancelled.
    void startWaitsForTheCancelledFile()
    {
        vm()->addFiles(ScriptedTranscriber::fileUrls({"a.wav", "b.wav"}));
        auto *start = child<QPushButton>("startButton");
        bool loading = false;
        // Start must already be disabled while the model loads.
        m_speech->duringLoad = [&] {
            loading = true;
            QVERIFY(!start->isEnabled());
        };
        bool checked = false;
        m_speech->duringCall = [&](const QString &) {
            // Cancelling inside the first file brings Start back at once but leaves it disabled,
            // and the status already reads as cancelled; the click on Start must be ignored.
            QTest::mouseClick(child<QPushButton>("cancelButton"), Qt::LeftButton);
            QVERIFY(start->isVisible());
            QVERIFY(!start->isEnabled());
            QCOMPARE(child<QLabel>("statusLabel")->text(), "Processing cancelled");
            QTest::mouseClick(start, Qt::LeftButton);
            checked = true;
        };
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_VERIFY(!vm()->isBusy());
        QVERIFY(loading && checked);
        // Only a.wav was transcribed: the run stopped after it, and the ignored Start click added
        // no second run.
        QCOMPARE(m_speech->callNames(), QStringList{"a.wav"});
        QVERIFY(start->isEnabled());
        QCOMPARE(child<QLabel>("statusLabel")->text(), "Processing cancelled");
        QCOMPARE(statusCaptions(), (QStringList{"Completed", "Waiting"}));
    }

    // Names are shown as they are, also where they go into a text with placeholders.
    void fileNameWithPlaceholdersShowsLiterally()
    {
        // These names look like argument placeholders; if they went through QString::arg, the %1
        // and %2 would be replaced.
        drop(ScriptedTranscriber::fileUrls({"%1 %2.wav", "100%.wav"}));
        QCOMPARE(names(), (QStringList{"%1 %2.wav", "100%.wav"}));
        QStringList statuses;
        // Records the status line once per file, while that file is being processed.
        m_speech->duringCall = [&](const QString &) { statuses << child<QLabel>("statusLabel")->text(); };
        QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
        QTRY_VERIFY(!vm()->isBusy());
        QCOMPARE(statuses, (QStringList{"Processing: \u2068%1 %2.wav\u2069 (1/2)", "Processing: \u2068100%.wav\u2069 (2/2)"}));
    }

    // A file name cannot disguise the status line: line breaks do not make it taller, and a
    // right-to-left override neither hides the name's real end nor reverses the count after it.
    void hostileFileNameStaysOneIsolatedLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shownName");
        // Each break becomes one space, so the \r\n pair gives two: "a b  c d.wav".
        QTest::newRow("line breaks") << "a\nb\r\nc\u2028d.wav" << "a b  c d.wav";
        // The override character U+202E is removed outright rather than replaced.
        QTest::newRow("right-to-left override") << "invoice\u202Evaw.exe.wav" << "invoicevaw.exe.wav";
    }
    void hostileFileNameStaysOneIsolatedLine()
    {
        QFETCH(QString, name);
        QFETCH(QString, shownName);
        // The hostile name is third of seven, so the status ends in (3/7).
        vm()->addFiles(ScriptedTranscriber::fileUrls({"1.wav", "2.wav", name, "4.wav", "5.wav", "6.wav", "7.wav"}));
        auto *status = child<ElidedLabel>("statusLabel");
        int footerHeight = 0; // with a plain name in the status
        QString shown;
        m_speech->duringCall = [&](const QString &file) {
            QApplication::processEvents(); // the footer laid out with the new status
            // 2.wav has a plain name, so the footer height measured then is the baseline.
            if (file == "2.wav")
                footerHeight = status->parentWidget()->height();
            if (file != name)
                return;
            shown = status->shownText();
            // The footer must be no taller with the hostile name than with a plain one.
            QCOMPARE(status->parentWidget()->height(), footerHeight);
        };
        QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
        QTRY_VERIFY(!vm()->isBusy());
        QCOMPARE(names().at(2), name); // the row shows the name as it is

        QCOMPARE(shown, QString("Processing: \u2068" + shownName + "\u2069 (3/7)"));
        // Drawn as one line, the count reads left to right after the whole name.
        QTextLayout layout(shown, status->font());
        layout.beginLayout();
        QTextLine line = layout.createLine();
        // A huge line width rules out wrapping, so a single line means no embedded break survived.
        line.setLineWidth(1e6);
        layout.endLayout();
        QCOMPARE(layout.lineCount(), 1);
        const qsizetype count = shown.indexOf("(3/7)");
        // Starts from the x position just after the shown name. Each character of (3/7), and the
        // position after it, must lie further right; an override leaking past the isolate would
        // reverse that.
        qreal previous = line.cursorToX(int(shown.indexOf(shownName) + shownName.size()));
        for (qsizetype i = count; i <= count + 5; ++i) {
            const qreal x = line.cursorToX(int(i));
            QVERIFY2(x > previous, qPrintable(QString("character %1 of \"%2\" is drawn out of order").arg(i).arg(shown)));
            previous = x;
        }
    }

    void addFilesDialogAppendsTheChoice()
    {
        QTemporaryDir audio;
        QVERIFY(audio.isValid());
        // Two empty files for the dialog to select.
        for (const char *name : {"one.wav", "two.ogg"}) {
            QFile file(audio.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The click opens the dialog as a child of the view and returns, so the test can find and
        // drive the dialog.
        QTest::mouseClick(child<QPushButton>("addFilesButton"), Qt::LeftButton);
        QFileDialog *dialog = m_view->findChild<QFileDialog *>();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), "Select audio files");
        dialog->setDirectory(audio.path());
        // A quoted, space-separated list selects both files at once.
        dialog->selectFile("\"one.wav\" \"two.ogg\"");
        // Invokes accept through the meta-object, as pressing the dialog's accept button would.
        QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
        QCOMPARE(names(), (QStringList{"one.wav", "two.ogg"}));
        // The chosen folder is remembered as an absolute path.
        QCOMPARE(m_settings.value("LastFolder").toString(), QDir(audio.path()).absolutePath());
    }

    void exportMenuWritesIntoTheChosenFolder()
    {
        QTemporaryDir out;
        QVERIFY(out.isValid());
        vm()->addFiles(ScriptedTranscriber::fileUrls({"talk.wav", "talk.ogg"}));
        // Runs the whole transcription to completion before exporting, so both files are
        // completed.
        QCoro::waitFor(vm()->startProcessing());
        QMenu *menu = child<QToolButton>("exportButton")->menu();
        // Index 1 is the SRT entry, per the menu order checked in the empty-list test.
        menu->actions()[1]->trigger();
        QFileDialog *dialog = m_view->findChild<QFileDialog *>();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), "Select export destination folder");
        dialog->setDirectory(out.path());
        QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
        // Both inputs have the base name talk, so the second export is written as "talk (2).srt"
        // instead of overwriting the first.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), (QStringList{"talk (2).srt", "talk.srt"}));
        QCOMPARE(child<QLabel>("statusLabel")->text(), "2 files exported");
    }
};

int main(int argc, char **argv)
{
    // Set before QApplication is built, so the offscreen platform plugin is used and no display is
    // needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BatchProcessingViewTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_BatchProcessingView.moc"
