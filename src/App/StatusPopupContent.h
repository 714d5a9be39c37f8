#pragma once
#include <QWidget>

class AppState;
class QLabel;

// The status popup's content: a spinner and the controller's status message ("準備中..." while
// it is empty), at most two lines.
class StatusPopupContent : public QWidget
{
    Q_OBJECT
public:
    StatusPopupContent(AppState &appState, QWidget *parent = nullptr);
    QString text() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void showStatus(const QString &status);
    QLabel *m_label;
};
