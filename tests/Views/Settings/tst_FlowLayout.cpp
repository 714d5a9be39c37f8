/*
 * Tests FlowLayout's static arrange over a table of child sizes, proposed widths, expected
 * positions and total sizes, then checks the same arithmetic through a real layout on a host
 * widget. Every case uses 6 pixels of spacing, both between items in a row and between rows.
 */
#include <QApplication>
#include <QTest>
#include <QWidget>

#include "Views/Settings/FlowLayout.h"

namespace {
// A widget that wants exactly its given size.
class Box : public QWidget
{
public:
    // A fixed size hint makes every position predictable.
    explicit Box(QSize size) : m_size(size) {}
    QSize sizeHint() const override { return m_size; }

private:
    QSize m_size;
};
} // namespace

class FlowLayoutTest : public QObject
{
    Q_OBJECT

private slots:
    void arrange_data()
    {
        QTest::addColumn<int>("width"); // -1: no width proposed
        QTest::addColumn<QList<QSize>>("sizes");
        QTest::addColumn<QList<QPoint>>("positions");
        QTest::addColumn<QSize>("size");
        QTest::newRow("no children") << 100 << QList<QSize>{} << QList<QPoint>{} << QSize(100, 0);
        // Two 40-wide boxes need 40+6+40 = 86, but a third would need 132 > 100, so it starts a
        // new row at y = 20+6 = 26 and the height becomes 26+20 = 46.
        QTest::newRow("third child wraps")
            << 100 << QList<QSize>{{40, 20}, {40, 20}, {40, 20}} << QList<QPoint>{{0, 0}, {46, 0}, {0, 26}} << QSize(100, 46);
        QTest::newRow("exact fit stays in the row")
            << 86 << QList<QSize>{{40, 20}, {40, 20}} << QList<QPoint>{{0, 0}, {46, 0}} << QSize(86, 20);
        // A child wider than the width still takes the first row alone, and the next child wraps
        // below it.
        QTest::newRow("over-wide first child keeps its row")
            << 100 << QList<QSize>{{150, 20}, {10, 20}} << QList<QPoint>{{0, 0}, {0, 26}} << QSize(100, 46);
        // The second row starts below the tallest first-row child, at 30+6 = 36, and ends at 36+10
        // = 46.
        QTest::newRow("row as high as its tallest child")
            << 60 << QList<QSize>{{20, 20}, {20, 30}, {20, 10}} << QList<QPoint>{{0, 0}, {26, 0}, {0, 36}} << QSize(60, 46);
        // Without a width nothing wraps, and the size is the row's own width, 3*40+2*6 = 132.
        QTest::newRow("no width: one row")
            << -1 << QList<QSize>{{40, 20}, {40, 20}, {40, 20}} << QList<QPoint>{{0, 0}, {46, 0}, {92, 0}} << QSize(132, 20);
        QTest::newRow("wanted width is the proposed one")
            << 500 << QList<QSize>{{40, 20}} << QList<QPoint>{{0, 0}} << QSize(500, 20);
    }
    void arrange()
    {
        QFETCH(int, width);
        QFETCH(QList<QSize>, sizes);
        QFETCH(QList<QPoint>, positions);
        QFETCH(QSize, size);
        // A width of -1 in the table means no proposed width and is passed as nullopt.
        const auto result = FlowLayout::arrange(width < 0 ? std::nullopt : std::optional<int>(width), sizes, 6);
        QCOMPARE(result.positions, positions);
        QCOMPARE(result.size, size);
    }

    void placesWidgetsInTheGrantedRect()
    {
        QWidget host;
        auto *layout = new FlowLayout(6, &host);
        QList<Box *> boxes;
        for (const QSize size : {QSize(40, 20), QSize(40, 20), QSize(40, 20), QSize(150, 20)}) {
            boxes.append(new Box(size));
            layout->addWidget(boxes.last());
        }
        QVERIFY(layout->hasHeightForWidth());
        // Three boxes give the same two rows as before, and the 150-wide box sits alone in a third
        // row: 3*20+2*6 = 72.
        QCOMPARE(layout->heightForWidth(100), 72);
        // The rect's origin (10, 5) shifts every position, so the second box lands at x = 10+46 =
        // 56 and the third row at y = 5+52 = 57.
        layout->setGeometry(QRect(10, 5, 100, 72));
        QCOMPARE(boxes.at(0)->geometry(), QRect(10, 5, 40, 20));
        QCOMPARE(boxes.at(1)->geometry(), QRect(56, 5, 40, 20));
        QCOMPARE(boxes.at(2)->geometry(), QRect(10, 31, 40, 20));
        // an item wider than the rect is cut to its width, not drawn past it
        QCOMPARE(boxes.at(3)->geometry(), QRect(10, 57, 100, 20));
    }
};

int main(int argc, char **argv)
{
    // The offscreen platform lets the layout run on real widgets without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FlowLayoutTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_FlowLayout.moc"
