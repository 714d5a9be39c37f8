/*
 * Tests BatchProcessingViewModel without any widget. A ScriptedTranscriber records model loads and
 * transcription calls, fails named files or loads on request, and runs callbacks mid-call. init
 * gives each test a fresh settings sandbox, transcriber and view model. run() blocks on
 * startProcessing until the whole run has ended, so state is checked afterwards, while the
 * duringLoad and duringCall hooks act on the view model from inside a run. The names and statuses
 * helpers flatten the file list for comparisons.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorocore.h>

#include "Batch/BatchProcessingViewModel.h"
#include "ScriptedTranscriber.h"
#include "SettingsSandbox.h"
#include "Models/SettingsService.h"

namespace {

QStringList names(const QList<BatchFile> &files)
{
    QStringList list;
    for (const BatchFile &file : files)
        list << file.fileName();
    return list;
}

QList<BatchFileStatus> statuses(const QList<BatchFile> &files)
{
    QList<BatchFileStatus> list;
    for (const BatchFile &file : files)
        list << file.status;
    return list;
}

} // namespace

class BatchProcessingViewModelTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<SettingsSandbox> m_sandbox;
    SettingsService m_settings;
    ScriptedTranscriber *m_speech = nullptr;
    std::unique_ptr<BatchProcessingViewModel> m_vm;

    // QCoro::waitFor runs an event loop until the task finishes, which makes each run synchronous
    // for the test.
    void run() { QCoro::waitFor(m_vm->startProcessing()); }

private slots:
    void init()
    {
        m_sandbox = std::make_unique<SettingsSandbox>();
        auto speech = std::make_unique<ScriptedTranscriber>();
        m_speech = speech.get();
        m_vm = std::make_unique<BatchProcessingViewModel>(std::move(speech));
    }

    void cleanup()
    {
        m_vm.reset();
        m_sandbox.reset();
    }

    void addFilesKeepsOnlyAudioAndTracksEachEntry()
    {
        QCOMPARE(m_vm->statusMessage(), "Add files to begin");
        // c.txt and the extensionless name are dropped, and the repeated a.WAV is kept as its own
        // entry.
        m_vm->addFiles(ScriptedTranscriber::fileUrls({"a.WAV", "b.aiff", "c.txt", "noextension", "d.aac", "a.WAV"}));
        QCOMPARE(names(m_vm->files()), (QStringList{"a.WAV", "b.aiff", "d.aac", "a.WAV"}));
        // Duplicate names still get distinct ids.
        QVERIFY(m_vm->files()[0].id != m_vm->files()[3].id);
        QCOMPARE(m_vm->files()[0].status, BatchFileStatus::pending);
        // Adding by URL list leaves LastFolder untouched.
        QVERIFY(!m_settings.contains("LastFolder"));

        // The dialog's choice is taken as it is and remembers the folder of its first file.
        m_vm->addChosenFiles({QUrl::fromLocalFile("/music/x.opus"), QUrl::fromLocalFile("/y/z.wav")});
        // 4 earlier files plus the 2 chosen ones make 6.
        QCOMPARE(m_vm->files().size(), 6);
        // The folder of the first chosen file, /music/x.opus.
        QCOMPARE(m_settings.value("LastFolder").toString(), "/music");

        m_vm->clearFiles();
        QVERIFY(m_vm->files().isEmpty());
        QCOMPARE(m_vm->statusMessage(), "Add files to begin");
    }

    void emptyListIsNotStarted()
    {
        // An empty list stops before any model load.
        run();
        QCOMPARE(m_vm->statusMessage(), "No files");
        QVERIFY(m_speech->loads.isEmpty());
        QVERIFY(!m_vm->isModelLoaded());
    }

    void runsInOrderWithProgressAndErrors()
    {
        m_settings.setValue("Language", "en");
        // "||" separates the terms; the leading space and the repeated API both reach the prompt.
        m_settings.setValue("CustomTerms", " Tellwick||API||API");
        m_speech->failingFiles = {"b.mp3"};
        m_vm->addFiles(ScriptedTranscriber::fileUrls({"a.wav", "b.mp3", "c.flac"}));

        QList<double> progress;
        QStringList messages;
        connect(m_vm.get(), &BatchProcessingViewModel::overallProgressChanged, this,
                [&] { progress << m_vm->overallProgress(); });
        connect(m_vm.get(), &BatchProcessingViewModel::statusMessageChanged, this,
                [&] { messages << m_vm->statusMessage(); });
        run();

        // SelectedModel is unset, so the small model is loaded exactly once, recorded together
        // with the language.
        QCOMPARE(m_speech->loads, (QStringList{"openai_whisper-small/en"}));
        QCOMPARE(m_speech->callNames(), (QStringList{"a.wav", "b.mp3", "c.flac"}));
        QCOMPARE(m_speech->calls[0].language, "en");
        // Terms are joined with "、", with nothing trimmed or deduplicated.
        QCOMPARE(m_speech->calls[0].prompt, QString::fromUtf8(" Tellwick、API、API"));
        // Progress advances after each file, failures included: 1/3, 2/3, then 1.
        QCOMPARE(progress, (QList<double>{1.0 / 3, 2.0 / 3, 1.0}));
        // One message per step; the final 2/3 leaves out the failed b.mp3.
        QCOMPARE(messages, (QStringList{"Loading model 'openai_whisper-small'...",
                                        "Processing: \u2068a.wav\u2069 (1/3)", "Processing: \u2068b.mp3\u2069 (2/3)",
                                        "Processing: \u2068c.flac\u2069 (3/3)", "Completed: 2/3 files"}));
        QCOMPARE(statuses(m_vm->files()),
                 (QList<BatchFileStatus>{BatchFileStatus::completed, BatchFileStatus::error,
                                         BatchFileStatus::completed}));
        const BatchFile &a = m_vm->files()[0];
        QCOMPARE(a.transcription, "text of a.wav");
        QCOMPARE(a.duration, 1.5);
        QCOMPARE(a.segments.size(), 1);
        QCOMPARE(m_vm->files()[1].errorMessage, QString::fromUtf8("読めません: b.mp3"));
        // A failed file gets an error message and no transcription.
        QVERIFY(!m_vm->files()[1].transcription);
        QVERIFY(!m_vm->isProcessing());
        // The index stays on the last file processed, 2.
        QCOMPARE(m_vm->currentFileIndex(), 2);

        // The next run reuses the loaded model even after the setting changed; a file that
        // succeeds now drops its old error.
        m_settings.setValue("SelectedModel", "openai_whisper-large-v3");
        m_speech->failingFiles.clear();
        run();
        QCOMPARE(m_speech->loads.size(), 1);
        const BatchFile &b = m_vm->files()[1];
        // b.mp3 is transcribed again in this run and now completes.
        QCOMPARE(b.status, BatchFileStatus::completed);
        QCOMPARE(b.transcription, "text of b.mp3");
        QVERIFY(!b.errorMessage);
        QCOMPARE(m_vm->statusMessage(), "Completed: 3/3 files");
    }

    void missingTermsGiveNoPromptAndEmptyTermsAnEmptyOne()
    {
        m_vm->addFiles(ScriptedTranscriber::fileUrls({"a.wav"}));
        run();
        // Without a CustomTerms key the prompt is absent, and the language falls back to ja.
        QCOMPARE(m_speech->calls[0].prompt, std::nullopt);
        QCOMPARE(m_speech->calls[0].language, "ja");
        m_settings.setValue("CustomTerms", "");
        run();
        // An empty string, once set, gives an empty prompt rather than none.
        QCOMPARE(m_speech->calls[1].prompt, QString(""));
    }

    void failedModelLoadIsRetriedAtNextStart()
    {
        // Only the first load fails.
        m_speech->failingLoads = 1;
        m_vm->addFiles(ScriptedTranscriber::fileUrls({"a.wav"}));
        run();
        QCOMPARE(m_vm->statusMessage(),
                 QString::fromUtf8("Model loading error: モデルが見つかりません"));
        QVERIFY(!m_vm->isModelLoaded());
        // After a failed load no file is transcribed, and the file stays pending.
        QVERIFY(m_speech->calls.isEmpty());
        QCOMPARE(m_vm->files()[0].status, BatchFileStatus::pending);

        run();
        QVERIFY(m_vm->isModelLoaded());
        // The retry loads again, so two loads are recorded.
        QCOMPARE(m_speech->loads.size(), 2);
        QCOMPARE(m_vm->statusMessage(), "Completed: 1/1 files");
    }

    // The status line says "Processing cancelled" from the cancel on, while the file in hand
    // still finishes and keeps its outcome; nothing is written over it, also not the completion
    // text when that file was the last one.
    void cancelTakesEffectAfterTheCurrentFile_data()
    {
        QTest::addColumn<QString>("cancelDuring");
        QTest::addColumn<QStringList>("transcribed");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<double>("progress");
        // Cancelling inside a.wav: only a.wav is transcribed, and progress stops at 1/3.
        QTest::newRow("during the first of three")
            << "a.wav" << QStringList{"a.wav"} << QStringList{"Completed", "Waiting", "Waiting"} << 1.0 / 3;
        // Cancelling inside c.wav: every file has already run, and progress ends at 1.
        QTest::newRow("during the last one")
            << "c.wav" << QStringList{"a.wav", "b.wav", "c.wav"}
            << QStringList{"Completed", "Completed", "Completed"} << 1.0;
    }
    void cancelTakesEffectAfterTheCurrentFile()
    {
        QFETCH(QString, cancelDuring);
        QFETCH(QStringList, transcribed);
        QFETCH(QStringList, captions);
        QFETCH(double, progress);
        m_vm->addFiles(ScriptedTranscriber::fileUrls({"a.wav", "b.wav", "c.wav"}));
        bool cancelled = false;
        QStringList shown; // status texts from the cancel on
        // Collects status texts only after the cancel, so any text replacing "Processing
        // cancelled" would show up here.
        connect(m_vm.get(), &BatchProcessingViewModel::statusMessageChanged, this, [&] {
            if (cancelled)
                shown << m_vm->statusMessage();
        });
        m_speech->duringCall = [&](const QString &name) {
            if (name != cancelDuring)
                return;
            cancelled = true;
            m_vm->cancelProcessing();
            // isProcessing drops at once, while isBusy holds until the file in hand returns.
            QVERIFY(!m_vm->isProcessing());
            QVERIFY(m_vm->isBusy()); // no second run until this file is done
            QCOMPARE(m_vm->statusMessage(), "Processing cancelled");
        };
        run();
        QVERIFY(cancelled);
        QVERIFY(!m_vm->isBusy());
        QCOMPARE(m_speech->callNames(), transcribed);
        QStringList outcome;
        for (const BatchFile &file : m_vm->files())
            outcome << BatchFile::displayName(file.status);
        QCOMPARE(outcome, captions);
        QCOMPARE(m_vm->overallProgress(), progress);
        QCOMPARE(shown, QStringList{"Processing cancelled"});
        QVERIFY(!m_vm->isProcessing());
    }

    void secondStartWhileBusyIsRefused()
    {
        m_vm->addFiles(ScriptedTranscriber::fileUrls({"a.wav", "b.wav"}));
        // During the model load and during a file, and after a cancel whose run still finishes
        // its file: the extra start returns at once and transcribes nothing.
        m_speech->duringLoad = [this] { QVERIFY(m_vm->startProcessing().isReady()); };
        m_speech->duringCall = [this](const QString &name) {
            // isReady is true when the task finished without awaiting anything, the sign of an
            // immediate refusal.
            QVERIFY(m_vm->startProcessing().isReady());
            if (name == "b.wav") {
                m_vm->cancelProcessing();
                QVERIFY(m_vm->startProcessing().isReady());
            }
        };
        run();
        // None of the refused starts loaded a model.
        QCOMPARE(m_speech->loads.size(), 1);
        QCOMPARE(m_speech->callNames(), (QStringList{"a.wav", "b.wav"}));
        QCOMPARE(m_vm->statusMessage(), "Processing cancelled");

        // Once that run has ended, a start is accepted again.
        m_speech->duringCall = nullptr;
        run();
        // Two calls from the first run and two from the second.
        QCOMPARE(m_speech->calls.size(), 4);
        QCOMPARE(m_vm->statusMessage(), "Completed: 2/2 files");
    }

    void removingFilesDuringARunKeepsResultsWithTheirFiles()
    {
        m_vm->addFiles(ScriptedTranscriber::fileUrls({"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"}));
        const QUuid a = m_vm->files()[0].id;
        const QUuid b = m_vm->files()[1].id;
        const QUuid d = m_vm->files()[3].id;
        QList<double> progress;
        connect(m_vm.get(), &BatchProcessingViewModel::overallProgressChanged, this,
                [&] { progress << m_vm->overallProgress(); });
        m_speech->duringCall = [&](const QString &name) {
            if (name == "b.wav")
                m_vm->removeFiles({a, b, d}); // the finished one, the running one, a waiting one
            if (name == "c.wav")
                m_vm->addFiles(ScriptedTranscriber::fileUrls({"f.wav"}));
        };
        run();

        // d.wav was removed before its turn, so it is skipped; e.wav still runs.
        QCOMPARE(m_speech->callNames(), (QStringList{"a.wav", "b.wav", "c.wav", "e.wav"}));
        QCOMPARE(names(m_vm->files()), (QStringList{"c.wav", "e.wav", "f.wav"}));
        for (const BatchFile &file : m_vm->files()) {
            if (file.status == BatchFileStatus::completed)
                QCOMPARE(file.transcription, "text of " + file.fileName());
        }
        QCOMPARE(statuses(m_vm->files()),
                 (QList<BatchFileStatus>{BatchFileStatus::completed, BatchFileStatus::completed,
                                         BatchFileStatus::pending}));
        // Progress never leaves the range 0 to 1 while the list shrinks and grows mid-run.
        for (double p : progress)
            QVERIFY2(p >= 0.0 && p <= 1.0, qPrintable(QString::number(p)));
        QCOMPARE(m_vm->overallProgress(), 2.0 / 3); // the file added during the run still waits
        // c.wav and e.wav completed, out of the three files left.
        QCOMPARE(m_vm->statusMessage(), "Completed: 2/3 files");
    }

    void clearingDuringARunDropsTheResults()
    {
        m_vm->addFiles(ScriptedTranscriber::fileUrls({"a.wav", "b.wav"}));
        // Clears during the first call, so a.wav's result is dropped and b.wav never runs.
        m_speech->duringCall = [this](const QString &) { m_vm->clearFiles(); };
        run();
        QCOMPARE(m_speech->callNames(), (QStringList{"a.wav"}));
        QVERIFY(m_vm->files().isEmpty());
        QCOMPARE(m_vm->overallProgress(), 0.0);
        // With no files left, the count reads 0/0.
        QCOMPARE(m_vm->statusMessage(), "Completed: 0/0 files");
    }

    void exportWritesOnlyCompletedEntries()
    {
        QTemporaryDir out;
        QVERIFY(out.isValid());
        // With no files nothing is written, and the status says so.
        m_vm->exportResults(ExportFormat::txt);
        QCOMPARE(m_vm->statusMessage(), "No files to export");

        m_vm->addFiles(ScriptedTranscriber::fileUrls({"a.wav", "b.wav"}));
        run();
        m_speech->failingFiles = {"b.wav"}; // b keeps its old text but is no longer completed
        run();
        QCOMPARE(m_vm->completedFiles().size(), 1);
        // Calls writeExports directly with the folder, skipping the folder dialog.
        m_vm->writeExports(out.path(), m_vm->completedFiles(), ExportFormat::srt);
        QCOMPARE(m_vm->statusMessage(), "1 files exported");
        // Only a.srt is written: b.wav's leftover text is not exported.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList{"a.srt"});
    }
};

QTEST_GUILESS_MAIN(BatchProcessingViewModelTest)
#include "tst_BatchProcessingViewModel.moc"
