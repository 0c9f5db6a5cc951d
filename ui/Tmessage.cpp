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

    sMemo1 = Place(new QPlainTextEdit(this), 0, 0, 273, 129);
    sMemo1->setObjectName(QStringLiteral("sMemo1"));
    sMemo1->setReadOnly(true);
    QFont bold = font();
    bold.setBold(true);
    sLabelFX21 = Place(new QLabel(QStringLiteral("发布日期:"), this), 8, 135, 64, 16);
    sLabelFX21->setObjectName(QStringLiteral("sLabelFX21"));
    sLabelFX21->setFont(bold);
    sLabelFX1 = Place(new QLabel(this), 72, 135, 193, 16);
    sLabelFX1->setObjectName(QStringLiteral("sLabelFX1"));
    sLabelFX1->setFont(bold);
}

void TFormmessage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    const QRect screenArea = screen()->geometry();
    move(screenArea.x() + screenArea.width() - frameGeometry().width() - rightOffset,
         screenArea.y() + screenArea.height() - bottomOffset);
}
