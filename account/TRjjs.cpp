#include "account/TRjjs.h"

#include "ui/Controls.h"

#include <QGroupBox>
#include <QPlainTextEdit>

TFormRjjs::TFormRjjs(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FormRjjs"));
    setWindowTitle(QStringLiteral("软件介绍"));
    setFixedSize(505, 225);
    CloseOnEscape(this);

    sGroupBox1 = Place(Make<QGroupBox>(this, "sGroupBox1", QStringLiteral("软件介绍")), 8, 8, 489, 209);

    sMemo1 = Place(Make<QPlainTextEdit>(sGroupBox1, "sMemo1"), 8, 18, 473, 185);
    sMemo1->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #F8F8F4; color: black; }"));
    // The text is laid out in lines of about forty characters: a slightly smaller face and no
    // wrapping keep each of them on one line of the box.
    QFont font = sMemo1->font();
    font.setPixelSize(11);
    sMemo1->setFont(font);
    sMemo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    sMemo1->document()->setDocumentMargin(2);
    sMemo1->setPlainText(IntroductionText());
}

QString TFormRjjs::IntroductionText()
{
    // Each entry is one displayed line, so breaks fall in the middle of sentences. An empty entry
    // gives a blank line. With wrapping off, a longer entry would run past the edge of the box.
    const QStringList lines = {
        QStringLiteral("         感谢您使用本软件，本软件是一款无需加群即可提取群内成员QQ号码的软件。您只"),
        QStringLiteral("需输入一个行业或地域的关键词，即可给您带来上百万的精准QQ用户，软件支持导出表"),
        QStringLiteral("格或文本格式，支持男女筛选，支持年龄筛选，支持行业选择，通过您的筛选即可迅速"),
        QStringLiteral("找出您的精准客户，再结合企业QQ大容量好友的支持，立马让您的目标客户增加上百倍"),
        QStringLiteral("，让你的业绩蒸蒸日上。"),
        QString(),
        QStringLiteral("使用技巧："),
        QStringLiteral("选择相关的群分类，例如您是做股票，群分类选择商业金融，关键词可选择输入：股票"),
        QStringLiteral("，A股，股神，涨停板，\"牛股\" 等关键词。例如您是卖茶叶的，关键词可选择输入：铁观"),
        QStringLiteral("音，碧螺春，土特产等等。。。。具体大家自由发挥。"),
        QString(),
        QString(),
        QString(),
    };
    return lines.join(u'\n');
}

void TFormRjjs::Open()
{
    ShowInFront(this);
}

void TFormRjjs::showEvent(QShowEvent* event)
{
    // Centred at the first show only, so a later opening keeps the place the user moved the window
    // to.
    if (!m_placed) {
        m_placed = true;
        CenterOnScreen(this);
    }
    QWidget::showEvent(event);
}
