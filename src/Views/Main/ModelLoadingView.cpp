/*
 * A card holding a 14 px spinner and a message naming the model, on a rounded, half-transparent
 * fill in the window color.
 */
#include "ModelLoadingView.h"

#include "Views/Main/Spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include "Views/Main/ViewStyle.h"

#include <QPainter>

ModelLoadingView::ModelLoadingView(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    row->addWidget(new Spinner(14, this));
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("loadingMessage"));
    m_message->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(m_message, 1);
}

void ModelLoadingView::setModelName(const QString &modelName)
{
    // The name is inserted as given, so an empty name reads "Loading model ''...".
    m_message->setText(tr("Loading model '%1'...").arg(modelName));
}

void ModelLoadingView::paintEvent(QPaintEvent *)
{
    // Paints only the card's background; the spinner and label draw themselves on top.
    ViewStyle::fillRounded(this, ViewStyle::withAlpha(palette().color(QPalette::Window), 0.5), 8);
}
