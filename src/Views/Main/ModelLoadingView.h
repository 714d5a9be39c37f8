#pragma once
#include <QWidget>

class QLabel;

// A spinner with "Loading model '…'..." while a model loads or a recognition runs.
class ModelLoadingView : public QWidget
{
    Q_OBJECT
public:
    explicit ModelLoadingView(QWidget *parent = nullptr);
    void setModelName(const QString &modelName);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QLabel *m_message;
};
