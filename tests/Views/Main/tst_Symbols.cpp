#include <QApplication>
#include <QLabel>
#include <QTest>

#include "SettingsSandbox.h"
#include "Views/Main/Symbols.h"
#include "Views/Settings/CorrectionRuleEditorView.h"
#include "Views/Settings/SettingsViewModel.h"
#include "Views/Settings/SettingsWindow.h"

namespace {
// Visible pixels of a picture drawn at 24 × 24.
int inkedPixels(const QIcon &icon)
{
    const QImage image = icon.pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 64 ? 1 : 0;
    }
    return count;
}
} // namespace

// Every symbol the windows name is the icon theme's picture of the same meaning or a drawing
// bundled with the application, never a stand-in picture of another meaning.
class tst_Symbols : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QIcon::setThemeName(QString()); }

    void everyNamedSymbolHasItsPicture_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name :
             {"waveform.circle.fill", "doc.on.doc", "gear", "info.circle", "power", "cpu", "exclamationmark.triangle.fill",
              "exclamationmark.triangle", "arrow.clockwise", "record.circle", "stop.circle.fill", "xmark.circle",
              "xmark.circle.fill", "square.and.arrow.down", "square.and.arrow.up", "trash", "arrow.down.circle",
              "checkmark.circle.fill", "checkmark", "circle", "shippingbox.fill", "globe", "questionmark.circle", "envelope",
              "plus", "minus", "plus.circle", "stop.fill", "play.fill", "waveform.badge.plus", "clock", "text.book.closed",
              "gearshape", "text.badge.plus", "text.badge.checkmark", "keyboard", "option", "wand.and.stars", "escape",
              "doc.on.clipboard", "sparkles", "server.rack", "key", "network", "bolt.fill", "character.book.closed",
              "paperplane", "list.star", "list.bullet", "app.badge", "app", "app.dashed", "arrow.right.circle", "lock.fill",
              "pencil", "rectangle.dashed", "lightbulb", "magnifyingglass", "arrow.up.arrow.down", "mic.badge.plus",
              "doc.text"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void everyNamedSymbolHasItsPicture()
    {
        QFETCH(QString, name);
        // a desktop whose icon theme has none of them: the drawing
        QIcon::setThemeName(QStringLiteral("tellwick-absent-theme"));
        QCOMPARE(Symbols::source(name), Symbols::Source::bundled);
        QVERIFY2(inkedPixels(Symbols::icon(name)) > 12, "the drawing is empty");
        // a theme that has the picture of that meaning serves it; otherwise the drawing stays
        QIcon::setThemeName(QStringLiteral("Adwaita"));
        const QString theme = Symbols::themeName(name);
        const bool themed = !theme.isEmpty() && QIcon::hasThemeIcon(theme);
        QCOMPARE(Symbols::source(name), themed ? Symbols::Source::theme : Symbols::Source::bundled);
        QVERIFY(inkedPixels(Symbols::icon(name)) > 12);
    }

    // Every picture in the settings window and the correction-rule editor is one of the named
    // symbols, and each of those has its picture.
    void settingsWindowShowsOnlyNamedSymbols()
    {
        SettingsSandbox sandbox;
        QIcon::setThemeName(QStringLiteral("tellwick-absent-theme"));
        SettingsWindow window;
        SettingsViewModel *vm = window.viewModel();
        vm->setLlmProvider(LlmProviderType::openAI); // the sections shown with a provider
        vm->setLlmTestResult(QStringLiteral("OK - 接続成功"));
        vm->setCustomTerms({QStringLiteral("Tellwick")});
        CorrectionRuleEditorView editor(vm, &window);
        QStringList seen;
        for (const QWidget *root : {static_cast<QWidget *>(&window), static_cast<QWidget *>(&editor)}) {
            for (const QLabel *label : root->findChildren<QLabel *>()) {
                if (label->pixmap().isNull())
                    continue;
                const QString symbol = label->property("symbol").toString();
                QVERIFY2(!symbol.isEmpty(), qPrintable("a picture that is no named symbol beside \"" +
                                                       label->parentWidget()->findChild<QLabel *>()->text() + '"'));
                QVERIFY2(Symbols::source(symbol) != Symbols::Source::none, qPrintable(symbol));
                seen << symbol;
            }
        }
        for (const char *expected : {"text.badge.plus", "exclamationmark.triangle.fill", "lightbulb", "checkmark.circle.fill", "circle"})
            QVERIFY2(seen.contains(QLatin1String(expected)), expected);
    }

    // A coloured symbol takes the colour for its ink and keeps its white marks.
    void inkColoursTheDrawing()
    {
        const QImage image =
            Symbols::bundled(QStringLiteral("xmark.circle.fill"), QColor(Qt::red)).pixmap(48, 48).toImage();
        bool red = false, white = false;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                red = red || (c.alpha() == 255 && c.red() > 200 && c.green() < 40 && c.blue() < 40);
                white = white || (c.alpha() == 255 && c.red() > 230 && c.green() > 230 && c.blue() > 230);
            }
        }
        QVERIFY(red);
        QVERIFY(white);
    }
};

QTEST_MAIN(tst_Symbols)
#include "tst_Symbols.moc"
