#include <QDesktopServices>
#include <QScopeGuard>
#include <QTest>
#include <QUrl>

#include "PrivatePath.h"
#include "Services/System/VoiceSearchService.h"

// The browser is replaced by a URL handler that records what would be opened, except where no
// program to open it may exist.
class VoiceSearchServiceTest : public QObject
{
    Q_OBJECT
    QList<QUrl> m_opened;

public slots:
    void capture(const QUrl &url) { m_opened << url; }

private slots:
    void initTestCase() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "capture"); }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    void init() { m_opened.clear(); }

    void phrases_data()
    {
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QString>("query"); // "" for no search
        QTest::newRow("について詳しく調べてください") << "量子コンピュータについて詳しく調べてください" << "量子コンピュータ";
        QTest::newRow("を検索して") << "東京の天気を検索して。" << "東京の天気";
        QTest::newRow("でググって") << "レシピでググって" << "レシピ";
        QTest::newRow("について…を調べて goes to pattern 4") << "AIについて最新情報を調べて" << "AIについて最新情報";
        QTest::newRow("について教えて") << "富士山について教えてください" << "富士山";
        QTest::newRow("って何 with fullwidth question mark") << "ブロックチェーンって何？" << "ブロックチェーン";
        QTest::newRow("とは with fullwidth question mark") << "形態素解析とは？" << "形態素解析";
        QTest::newRow("search, double spaces") << "Search  for  widgets " << "widgets";
        QTest::newRow("search without for") << "search rust traits" << "rust traits";
        QTest::newRow("search for alone searches for 'for'") << "Search for" << "for";
        QTest::newRow("look up") << "look up the weather" << "the weather";
        QTest::newRow("look up alone") << "Look up " << "";
        QTest::newRow("google") << "Google C++ compiler" << "C++ compiler";
        QTest::newRow("earlier pattern wins") << "Google C++ とは" << "Google C++";
        QTest::newRow("capital verb") << "SEARCH for x" << "";
        QTest::newRow("searching") << "Searching things" << "";
        QTest::newRow("punctuation only") << "。！？" << "";
        QTest::newRow("plain dictation") << "今日は良い天気です。" << "";
    }
    void phrases()
    {
        QFETCH(QString, spoken);
        QFETCH(QString, query);
        const auto result = VoiceSearchService().detectAndSearch(spoken);
        QCOMPARE(result.matched, !query.isEmpty());
        QCOMPARE(result.query, query.isEmpty() ? std::nullopt : std::optional<QString>(query));
        QCOMPARE(m_opened.size(), query.isEmpty() ? 0 : 1);
        QCOMPARE(result.errorMessage, std::nullopt);
    }

    // A desktop with no program to open web addresses: the search is told as not opened, the way
    // the launcher tells a target it could not open.
    void noProgramToOpenTheSearch()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        const auto handlerBack =
            qScopeGuard([this] { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "capture"); });
        PrivatePath nothing;
        const QString message = QStringLiteral(
            "起動失敗: 開けませんでした: https://www.google.com/search?q=cats（開くアプリケーションがありません）");
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(message));
        const auto result = VoiceSearchService().detectAndSearch(QStringLiteral("Search for cats."));
        QVERIFY(result.matched);
        QCOMPARE(result.query, std::optional<QString>(QStringLiteral("cats")));
        QCOMPARE(result.errorMessage, std::optional<QString>(message));
    }

    void queryIsEncodedStrictly_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("plus signs") << "C++" << QByteArray("C%2B%2B");
        QTest::newRow("ampersand, hash, percent") << "a&b #1 100%" << QByteArray("a%26b%20%231%20100%25");
        QTest::newRow("japanese and spaces") << "東京 天気" << QByteArray("%E6%9D%B1%E4%BA%AC%20%E5%A4%A9%E6%B0%97");
        QTest::newRow("equals and question mark") << "x=1?" << QByteArray("x%3D1%3F");
    }
    void queryIsEncodedStrictly()
    {
        QFETCH(QString, query);
        QFETCH(QByteArray, encoded);
        VoiceSearchService().openSearch(query);
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.first().toEncoded(), "https://www.google.com/search?q=" + encoded);
        QCOMPARE(QUrl::fromPercentEncoding(m_opened.first().query(QUrl::FullyEncoded).mid(2).toUtf8()), query);
    }
};

QTEST_MAIN(VoiceSearchServiceTest)
#include "tst_VoiceSearchService.moc"
