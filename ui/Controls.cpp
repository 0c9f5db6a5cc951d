#include "ui/Controls.h"

#include "ui/Fonts.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleFactory>

WebLabel::WebLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    SetHovered(false);
}

void WebLabel::SetHovered(bool hovered)
{
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText,
                     hovered ? QGuiApplication::palette().color(QPalette::WindowText) : QColor(Qt::blue));
    setPalette(colours);
}

void WebLabel::enterEvent(QEnterEvent* event)
{
    SetHovered(true);
    QLabel::enterEvent(event);
}

void WebLabel::leaveEvent(QEvent* event)
{
    SetHovered(false);
    QLabel::leaveEvent(event);
}

void WebLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Clicked();
}

StatusPanels::StatusPanels(const std::vector<int>& widths, QWidget* parent) : QFrame(parent)
{
    // Panels show counts and balances in the millions in widths made for a few digits.
    setFont(FigureFont());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 1, 0, 0);
    row->setSpacing(2);
    for (size_t i = 0; i < widths.size(); ++i) {
        auto* panel = new QLabel(this);
        panel->setObjectName(QStringLiteral("Panel%1").arg(i));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setIndent(2);
        // Panels show the service's texts (names, balances): never read as markup.
        panel->setTextFormat(Qt::PlainText);
        if (i + 1 < widths.size()) {
            panel->setFixedWidth(widths[i]);
            row->addWidget(panel);
        } else {
            panel->setMinimumWidth(widths[i]);
            row->addWidget(panel, 1);
        }
        m_panels.push_back(panel);
    }
}

QString StatusPanels::PanelText(int panel) const
{
    return Panel(panel)->text();
}

void StatusPanels::SetPanelText(int panel, const QString& text)
{
    Panel(panel)->setText(text);
}

MarqueeProgressBar::MarqueeProgressBar(QWidget* parent) : QProgressBar(parent)
{
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
}

void MarqueeProgressBar::SetMarquee(bool on)
{
    if (on == m_marquee)
        return;
    m_marquee = on;
    if (on) {
        m_maximum = maximum();
        setRange(0, 0);
    } else {
        setRange(0, m_maximum);
    }
}

void ShowInFront(QWidget* window)
{
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

void CenterOnScreen(QWidget* window)
{
    if (const QScreen* screen = window->screen()) {
        const QRect area = screen->availableGeometry();
        // Before the window is first shown its frame may not be known yet: then this is off by
        // the frame's width, a pixel or two.
        const QRect frame = window->frameGeometry();
        window->move(area.center() - QPoint(frame.width() / 2, frame.height() / 2));
    }
}

QPixmap BannerPicture(const QSize& size)
{
    QPixmap picture(size);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0, QColor(28, 86, 160));
    sky.setColorAt(1, QColor(92, 170, 230));
    painter.fillRect(picture.rect(), sky);
    // A few circles, like people gathered in groups.
    painter.setPen(Qt::NoPen);
    const QColor ring(255, 255, 255, 46);
    for (int i = 0; i < 6; ++i) {
        painter.setBrush(ring);
        const int d = 18 + 9 * (i % 3);
        painter.drawEllipse(QPoint(size.width() - 40 - 42 * i, 18 + 14 * (i % 2)), d, d);
    }
    QFont title = painter.font();
    title.setPixelSize(26);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(Qt::white);
    painter.drawText(QRect(18, 0, size.width() - 36, size.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Mirrowby"));
    return picture;
}

QPixmap AccountPicture(const QSize& size)
{
    QPixmap picture(size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(52, 120, 200));
    const qreal w = size.width();
    const qreal h = size.height();
    painter.drawEllipse(QRectF(w * 0.28, h * 0.06, w * 0.44, w * 0.44));
    QPainterPath body;
    body.addRoundedRect(QRectF(w * 0.1, h * 0.5, w * 0.8, h * 0.44), w * 0.3, w * 0.3);
    painter.drawPath(body);
    return picture;
}

namespace {

// The application's style with a star for the password mask. A style sheet would say the same,
// but it puts the style sheet machinery behind every draw of the box.
class StarMaskStyle final : public QProxyStyle
{
public:
    // On a fresh copy of the application's style (a proxy owns its base).
    StarMaskStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return u'*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

void AllowTyping(QComboBox* box)
{
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
}

void MaskWithStars(QLineEdit* edit)
{
    // The style's own mask character is a bullet; the windows promise stars. One style serves
    // every box; it lives as long as the application.
    static QPointer<StarMaskStyle> style;
    if (!style) {
        style = new StarMaskStyle;
        style->setParent(QCoreApplication::instance());
    }
    edit->setStyle(style);
    edit->setEchoMode(QLineEdit::Password);
}
