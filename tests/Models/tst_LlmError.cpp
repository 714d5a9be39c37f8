/*
 * Checks the user-facing Japanese message of each LlmError case, whether the error is built
 * through a make* factory (carrying a model name, network text, or status code and body) or from
 * the bare case. It also checks that what() gives the same message and that the case and status
 * code are kept.
 */
#include <QTest>

#include "Models/LlmError.h"

class LlmErrorTest : public QObject
{
    Q_OBJECT
private slots:
    void messages_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        // The model name goes inside single quotes as it is; an empty name leaves the empty quotes
        // "''".
        QTest::newRow("invalidModel")
            << LlmError::makeInvalidModel(QStringLiteral("gpt-9")).localizedDescription()
            << QStringLiteral("モデル 'gpt-9' が見つかりません");
        QTest::newRow("invalidModel empty")
            << LlmError::makeInvalidModel(QString()).localizedDescription() << QStringLiteral("モデル '' が見つかりません");
        QTest::newRow("networkError") << LlmError::makeNetworkError(QStringLiteral("Invalid URL")).localizedDescription()
                                      << QStringLiteral("ネットワークエラー: Invalid URL");
        // The server message has the form "(code): body". With an empty body, the text ends in ":
        // ".
        QTest::newRow("serverError")
            << LlmError::makeServerError(503, QStringLiteral("busy")).localizedDescription()
            << QStringLiteral("サーバーエラー (503): busy");
        QTest::newRow("serverError empty body")
            << LlmError::makeServerError(500, QString()).localizedDescription() << QStringLiteral("サーバーエラー (500): ");
        // These cases carry no extra data, so they are built directly from the enum value.
        QTest::newRow("invalidApiKey") << LlmError(LlmError::invalidApiKey).localizedDescription()
                                       << QStringLiteral("APIキーが無効です");
        QTest::newRow("rateLimitExceeded")
            << LlmError(LlmError::rateLimitExceeded).localizedDescription()
            << QStringLiteral("APIレート制限に達しました。しばらく待ってから再試行してください");
        QTest::newRow("emptyResponse") << LlmError(LlmError::emptyResponse).localizedDescription()
                                       << QStringLiteral("AIからの応答が空です");
        QTest::newRow("invalidResponse") << LlmError(LlmError::invalidResponse).localizedDescription()
                                         << QStringLiteral("AIからの応答を解析できませんでした");
        QTest::newRow("missingBaseUrl") << LlmError(LlmError::missingBaseUrl).localizedDescription()
                                        << QStringLiteral("ベースURLが設定されていません");
        QTest::newRow("providerNotConfigured")
            << LlmError(LlmError::providerNotConfigured).localizedDescription()
            << QStringLiteral("AI処理が設定されていません。設定画面のAI処理タブでプロバイダを設定してください。");
    }
    void messages()
    {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(message, expected);
    }

    void whatIsTheMessage()
    {
        // what() returns the localized description as UTF-8 bytes, so decoding them with fromUtf8
        // gives the same QString, non-ASCII body included.
        const LlmError e = LlmError::makeServerError(500, QStringLiteral("落ちた"));
        QCOMPARE(QString::fromUtf8(e.what()), e.localizedDescription());
        QCOMPARE(e.errorCase(), LlmError::serverError);
        QCOMPARE(e.statusCode(), 500);
    }
};

QTEST_GUILESS_MAIN(LlmErrorTest)
#include "tst_LlmError.moc"
