#pragma once
#include <QLabel>

// A plain-text label of at most a given number of lines (one by default) that, when its text
// does not fit, shows it cut at the end of the last line with an ellipsis instead of clipping
// it. text() stays the whole text.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr, int maximumLines = 1);
    // The text as drawn at the current width, its lines joined by line feeds.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // With more than one line: as high as the lines the text takes at that width.
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    // The text as one run: its line breaks count as spaces, the lines are the label's own.
    QString flatText() const;
    QStringList shownLines(int width) const;
    int m_maximumLines;
};
