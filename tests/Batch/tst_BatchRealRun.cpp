/*
 * Runs one batch end to end through ApplicationServices::batchTranscriber. initTestCase points
 * XDG_DATA_HOME at a temporary directory and HF_ENDPOINT at a FakeModelHub, which then serves a
 * SyntheticWhisperModel file and the tokenizer files under their repository paths. The test makes
 * speech with espeak-ng and sox and adds a broken WAV alongside. After transcribing, it compares
 * every exported file with what BatchExport builds from the same segments. readAll and runTool are
 * helpers that turn failures into visible test output.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorocore.h>

#include "App/ApplicationServices.h"
#include "Batch/BatchExport.h"
#include "Batch/BatchProcessingViewModel.h"
#include "FakeModelHub.h"
#include "Models/SettingsService.h"
#include "SettingsSandbox.h"
#include "SyntheticWhisperModel.h"

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // "<missing>" makes a failed open show up in the comparison output instead of passing for an
    // empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void runTool(const QString &program, const QStringList &arguments)
{
    // Fails with the install hint when the tool cannot be found on PATH.
    QVERIFY2(!QStandardPaths::findExecutable(program).isEmpty(),
             qPrintable(program + " is missing: scripts/install-deps.sh installs it"));
    QProcess process;
    process.start(program, arguments);
    // Waits up to 60 seconds; a nonzero exit prints the tool's stderr as the failure message.
    QVERIFY(process.waitForFinished(60000));
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
             process.readAllStandardError().constData());
}

} // namespace

// The batch window's own speech service on the real engine, from the model download through
// decoding WAV and OGG files to the exported files. Real weights cannot exist here: the model is
// a random-weight one of the tiny model's vocabulary, served with the tokenizer by a loopback
// stand-in for the model hub, so the recognised text itself means nothing.
class BatchRealRunTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_data;
    QTemporaryDir m_work;
    std::unique_ptr<FakeModelHub> m_hub;
    std::unique_ptr<SettingsSandbox> m_sandbox;

private slots:
    void initTestCase()
    {
        QVERIFY(m_data.isValid() && m_work.isValid());
        // Points the data location at the temporary directory for the whole test case, before any
        // service is created.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
        m_hub = std::make_unique<FakeModelHub>();
        // Sends model requests to the hub's endpoint; a trailing slash is appended to it.
        qputenv("HF_ENDPOINT", (m_hub->endpoint() + u'/').toUtf8());
        m_sandbox = std::make_unique<SettingsSandbox>();
    }

    void cleanupTestCase()
    {
        // Torn down in reverse order of creation.
        m_sandbox.reset();
        m_hub.reset();
    }

    void transcribesAudioFilesAndExportsThem()
    {
        const QString tokenizer =
            QStringLiteral(TELLWICK_FIXTURES_DIR "/whisper/whisper-tiny.tokenizer.json");
        if (!QFileInfo::exists(tokenizer))
            QSKIP("whisper-tiny.tokenizer.json is not under TELLWICK_FIXTURES_DIR");

        SyntheticWhisperModel model(SyntheticWhisperModel::Shape{}, 11);
        const QString modelFile = m_work.filePath("ggml-tiny.bin");
        // Written with F16 tensors to a file that the hub then serves under the whisper.cpp
        // repository path.
        model.write(modelFile.toStdString(), tellwick::engine::TensorType::F16);
        m_hub->setFile("ggerganov/whisper.cpp/ggml-tiny.bin", readAll(modelFile));
        m_hub->setFile("openai/whisper-tiny/tokenizer.json", readAll(tokenizer));
        // Minimal JSON for the two config files.
        m_hub->setFile("openai/whisper-tiny/tokenizer_config.json", "{}");
        m_hub->setFile("openai/whisper-tiny/config.json", "{}");

        // Speech as a WAV file, the same speech as OGG Vorbis at another rate, and a broken file.
        const QString wav = m_work.filePath("speech.wav");
        const QString ogg = m_work.filePath("speech.ogg");
        runTool("espeak-ng", {"-v", "en", "-w", wav, "This is a batch transcription test."});
        // Resampled to 44100 Hz stereo Vorbis, so decoding must cope with another rate and channel
        // count.
        runTool("sox", {wav, "-r", "44100", "-c", "2", ogg});
        const QString broken = m_work.filePath("broken.wav");
        {
            QFile file(broken);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Starts like a RIFF header but holds no audio, so this file must end in error.
            file.write("RIFF but no audio at all");
        }

        SettingsService settings;
        settings.setValue("SelectedModel", "openai_whisper-tiny");
        settings.setValue("Language", "en");
        settings.setValue("CustomTerms", "Tellwick||batch");

        // The application's own transcriber, not a scripted one.
        BatchProcessingViewModel vm(ApplicationServices::batchTranscriber());
        vm.addFiles({QUrl::fromLocalFile(wav), QUrl::fromLocalFile(ogg), QUrl::fromLocalFile(broken)});
        QCoro::waitFor(vm.startProcessing());

        QVERIFY2(vm.isModelLoaded(), qPrintable(vm.statusMessage()));
        // The model file was fetched through the hub.
        QVERIFY(m_hub->requests().contains("ggerganov/whisper.cpp/ggml-tiny.bin"));
        QCOMPARE(vm.statusMessage(), "Completed: 2/3 files");
        // Progress reaches 1 even though one file failed.
        QCOMPARE(vm.overallProgress(), 1.0);
        const QList<BatchFile> files = vm.files();
        for (int i : {0, 1}) {
            QVERIFY2(files[i].status == BatchFileStatus::completed,
                     qPrintable(files[i].errorMessage.value_or("")));
            QVERIFY(files[i].transcription.has_value());
            for (const SegmentData &segment : files[i].segments)
                QVERIFY(segment.start >= 0 && segment.end >= segment.start
                        && segment.end <= files[i].duration);
        }
        QCOMPARE(files[2].status, BatchFileStatus::error);
        // The broken file carries a nonempty error message.
        QVERIFY(!files[2].errorMessage.value_or("").isEmpty());

        // Both inputs are called "speech": the second export gets its own name.
        const QString out = m_work.filePath("out");
        QVERIFY(QDir().mkpath(out));
        // One writeExports call per format; the status message reflects the last call.
        for (ExportFormat format : ExportFormats::all())
            vm.writeExports(out, vm.completedFiles(), format);
        QCOMPARE(vm.statusMessage(), "2 files exported");
        QCOMPARE(QDir(out).entryList(QDir::Files),
                 (QStringList{"speech (2).srt", "speech (2).txt", "speech (2).vtt", "speech.srt",
                              "speech.txt", "speech.vtt"}));
        const QString names[] = {"speech", "speech (2)"};
        for (int i : {0, 1}) {
            const QString base = out + "/" + names[i];
            // The TXT export is exactly the transcription in UTF-8.
            QCOMPARE(readAll(base + ".txt"), files[i].transcription->toUtf8());
            QCOMPARE(readAll(base + ".srt"), BatchExport::buildSrt(files[i].segments).toUtf8());
            const QByteArray vtt = readAll(base + ".vtt");
            QVERIFY(vtt.startsWith("WEBVTT\n"));
            QCOMPARE(vtt, BatchExport::buildVtt(files[i].segments).toUtf8());
            // The VTT export uses bare LF line ends.
            QVERIFY(!vtt.contains('\r'));
        }
    }
};

QTEST_GUILESS_MAIN(BatchRealRunTest)
#include "tst_BatchRealRun.moc"
