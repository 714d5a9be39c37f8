// ctest-lock: audio x11keys
#include <QTest>

#include "BusyApplication.h"

namespace {
// Far above what the quit takes (bench/quit_bench: well under a second, about two on an
// instrumented build) and far below what the recognition under way takes when it is not stopped
// (minutes). The load of the model is too short to be told from a stopped one by time (a few
// seconds): that row shows the program ends cleanly when it quits during a load, while the engine
// and speech service tests show that the load itself stops.
constexpr qint64 kBoundMs = 10000;
} // namespace

// The real program, quit while it loads the largest model and while it recognizes a dictation
// with it: the process ends soon after, with its ordinary clean-up, having stopped the
// recognition instead of running it out.
class QuitWhileBusyTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<BusyApplication> m_app;

private slots:
    void initTestCase()
    {
        m_app = std::make_unique<BusyApplication>();
        if (!m_app->missing().isEmpty())
            QSKIP(qPrintable(m_app->missing()));
    }

    void cleanupTestCase() { m_app.reset(); }

    void quitStopsTheWorkUnderWay_data()
    {
        QTest::addColumn<bool>("recognizing");
        QTest::newRow("while the model loads") << false;
        QTest::newRow("while a dictation is recognized") << true;
    }
    void quitStopsTheWorkUnderWay()
    {
        QFETCH(bool, recognizing);
        QVERIFY(m_app->start());
        QVERIFY2(m_app->waitUntilLoading(), m_app->logTail().constData());
        if (recognizing) {
            QVERIFY2(m_app->waitUntilLoaded(), m_app->logTail().constData());
            QVERIFY2(m_app->dictate(1.5), m_app->logTail().constData());
        }
        const qint64 ms = m_app->quit(120000);
        QVERIFY2(ms >= 0, "still running 120 s after the quit");
        // the work was still under way when the quit came
        QVERIFY2(!m_app->log().contains(recognizing ? "Whisper エンジン認識完了" : "モデル読み込み完了"),
                 m_app->logTail().constData());
        QVERIFY2(ms < kBoundMs, qPrintable(QStringLiteral("the process ended %1 ms after the quit").arg(ms)));
        QVERIFY2(m_app->endedCleanly(), m_app->logTail().constData());
    }
};

QTEST_GUILESS_MAIN(QuitWhileBusyTest)
#include "tst_QuitWhileBusy.moc"
