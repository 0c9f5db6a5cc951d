#include "ui/Controls.h"

#include "ui/Fonts.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QRadialGradient>
#include <QScreen>
#include <QShortcut>
#include <QStyleFactory>
#include <QStyleOption>
#include <qdrawutil.h>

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

void CloseOnEscape(QWidget* window)
{
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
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
    // A few circles, like people gathered in groups: each a radial gradient that fades out over
    // its last pixel, which looks the same as an antialiased ellipse and takes a twentieth of its
    // time (the ellipses were a millisecond of the login window's first paint).
    const QColor ring(255, 255, 255, 46);
    for (int i = 0; i < 6; ++i) {
        const int d = 18 + 9 * (i % 3);
        const QPointF centre(size.width() - 40 - 42 * i, 18 + 14 * (i % 2));
        QRadialGradient disc(centre, d + 0.5);
        disc.setColorAt(0, ring);
        disc.setColorAt(1 - 1 / (d + 0.5), ring);
        disc.setColorAt(1, Qt::transparent);
        painter.fillRect(QRectF(centre.x() - d - 1, centre.y() - d - 1, 2 * d + 2, 2 * d + 2), disc);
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

QImage GroupFramePicture()
{
    // Fusion's group box frame picture, 98 x 38: a transparent line at the left and the top, a
    // grey border with softened corners, a faint line inside it and a fainter fill.
    constexpr int kWidth = 98;
    constexpr int kHeight = 38;
    constexpr QRgb kBorder = 0x32757575;
    constexpr QRgb kInner = 0x07000000;
    constexpr QRgb kFill = 0x03000000;
    QImage image(kWidth, kHeight, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    const int right = kWidth - 1;
    const int bottom = kHeight - 1;
    for (int y = 1; y <= bottom; ++y) {
        for (int x = 1; x <= right; ++x) {
            QRgb pixel = kFill;
            if (x == 1 || x == right || y == 1 || y == bottom)
                pixel = kBorder;
            else if (x == 2 || x == right - 1 || y == 2 || y == bottom - 1)
                pixel = kInner;
            image.setPixel(x, y, pixel);
        }
    }
    // The top-left and top-right corners, each as (x, y, pixel) from the corner's outer pixel;
    // the bottom-right and bottom-left are the same turned half round.
    struct Corner
    {
        int dx;
        int dy;
        QRgb pixel;
    };
    static constexpr Corner kTopLeft[] = {
        {0, 0, 0x0d272727}, {1, 0, 0x345d5d5d}, {2, 0, 0x346c6c6c}, {0, 1, 0x39626262}, {1, 1, 0x1f5a5a5a},
        {2, 1, 0x0a000000}, {3, 1, 0x08000000}, {0, 2, 0x346c6c6c}, {1, 2, 0x09000000}, {1, 3, 0x08000000}};
    static constexpr Corner kTopRight[] = {
        {0, 0, 0x0c151515}, {1, 0, 0x37666666}, {2, 0, 0x346c6c6c}, {0, 1, 0x355b5b5b}, {1, 1, 0x1e5e5e5e},
        {2, 1, 0x0a000000}, {3, 1, 0x08000000}, {0, 2, 0x346c6c6c}, {1, 2, 0x09000000}, {1, 3, 0x08000000}};
    for (const Corner& c : kTopLeft) {
        image.setPixel(1 + c.dx, 1 + c.dy, c.pixel);
        image.setPixel(right - c.dx, bottom - c.dy, c.pixel);
    }
    for (const Corner& c : kTopRight) {
        image.setPixel(right - c.dx, 1 + c.dy, c.pixel);
        image.setPixel(1 + c.dx, bottom - c.dy, c.pixel);
    }
    return image;
}

// Fusion's group box frame is a picture the style loads from its resources at the first paint of a
// group box. Loading any picture first loads every image format plugin (GIF, ICO, JPEG and their
// libraries) to ask each whether it reads PNG, some milliseconds before the login window's first
// paint. This style draws the same picture, made here pixel for pixel, the same way (but for the
// smoothing, see below).
class GroupFrameStyle final : public QProxyStyle
{
public:
    GroupFrameStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element != PE_FrameGroupBox) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // Fusion's geometry: the frame starts below the title, or just below the top without one.
        constexpr int kTopMargin = 3;
        int top = kTopMargin;
        const auto* box = qobject_cast<const QGroupBox*>(widget);
        if (!box || box->isCheckable() || !box->title().isEmpty())
            top +=
                qMax(pixelMetric(PM_ExclusiveIndicatorHeight, option, widget), option->fontMetrics.height());
        static const QPixmap picture = QPixmap::fromImage(GroupFramePicture());
        // The stretched parts are of one colour along the stretch: scaled without smoothing they
        // look the same (an edge may differ by one level of 255), and the threads that smooth
        // scaling starts are not started before the first paint.
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
        qDrawBorderPixmap(painter, option->rect.adjusted(0, top, 0, 0), QMargins(6, 6, 6, 6), picture);
        painter->restore();
    }
};

} // namespace

void DrawGroupFrameInCode(QGroupBox* box)
{
    static QPointer<GroupFrameStyle> style;
    if (!style) {
        style = new GroupFrameStyle;
        style->setParent(QCoreApplication::instance());
    }
    box->setStyle(style);
}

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
