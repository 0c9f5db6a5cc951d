/*
 * Builds a small fixed-size window that stays on top and places itself on its screen whenever it
 * gets a show event. The offsets are read at that moment.
 */
#include "ui/Tmessage.h"

#include "ui/Controls.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>

TFormmessage::TFormmessage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TFormmessage"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral("最新消息"));
    setFixedSize(273, 157);

    sMemo1 = Place(Make<QPlainTextEdit>(this, "sMemo1"), 0, 0, 273, 129);
    sMemo1->setReadOnly(true);
    QFont bold = font();
    bold.setBold(true);
    sLabelFX21 = Place(Make<QLabel>(this, "sLabelFX21", QStringLiteral("发布日期:")), 8, 135, 64, 16);
    sLabelFX21->setFont(bold);
    sLabelFX1 = Place(Make<QLabel>(this, "sLabelFX1"), 72, 135, 193, 16);
    sLabelFX1->setFont(bold);
}

void TFormmessage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    const QRect screenArea = screen()->geometry();
    // bottomOffset runs from the screen's bottom to the window's top edge: with 220 on a
    // 1080-pixel-high screen starting at 0, the top lies at 860. rightOffset is the gap beside the
    // frame.
    move(screenArea.x() + screenArea.width() - frameGeometry().width() - rightOffset,
         screenArea.y() + screenArea.height() - bottomOffset);
}
