#pragma once

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QWidget>

#include <utility>
#include <vector>

class QComboBox;
class QGroupBox;

// A link: blue text that takes the normal text colour under the mouse; a click emits Clicked.
class WebLabel : public QLabel
{
    Q_OBJECT

public:
    explicit WebLabel(const QString& text, QWidget* parent = nullptr);

signals:
    void Clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SetHovered(bool hovered);
};

// A status bar of text panels with fixed widths; the last panel takes the rest of the bar.
class StatusPanels : public QFrame
{
    Q_OBJECT

public:
    StatusPanels(const std::vector<int>& widths, QWidget* parent = nullptr);

    int Count() const { return static_cast<int>(m_panels.size()); }
    QString PanelText(int panel) const;
    void SetPanelText(int panel, const QString& text);
    QLabel* Panel(int panel) const { return m_panels.at(static_cast<size_t>(panel)); }

private:
    std::vector<QLabel*> m_panels;
};

// A progress bar that can switch to the moving, indeterminate style and back.
class MarqueeProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    explicit MarqueeProgressBar(QWidget* parent = nullptr);

    bool Marquee() const { return m_marquee; }
    // Back from the marquee the bar has its former range again.
    void SetMarquee(bool on);

private:
    bool m_marquee = false;
    int m_maximum = 100;
};

// Every window builds its controls with these two: Make<W>(parent, name, args...) makes a W child of
// `parent` named `name` (the names the tests find controls by), passing `args` before the parent to
// W's constructor; Place puts it at left, top, width, height within its parent, as the window layouts
// give them. Together: Place(Make<QLabel>(this, "sLabel1", text), 8, 24, 49, 13).
template <typename W, typename... Args> W* Make(QWidget* parent, const char* name, Args&&... args)
{
    auto* widget = new W(std::forward<Args>(args)..., parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

template <typename W> W* Place(W* widget, int left, int top, int width, int height)
{
    widget->setGeometry(left, top, width, height);
    return widget;
}

// A combo box the user may also type into; what is typed is never added to its items.
void AllowTyping(QComboBox* box);

// A password box that shows one "*" for every character typed, as every password box here does.
void MaskWithStars(QLineEdit* edit);

// The group box frame drawn in code, the style's own picture made pixel for pixel (loading the
// style's picture loads the image format plugins at the first paint): for a window whose first
// paint is waited for.
void DrawGroupFrameInCode(QGroupBox* box);

// Escape closes `window`, as it closes a dialog.
void CloseOnEscape(QWidget* window);

// Shows a window, or brings it to the front when it is already open.
void ShowInFront(QWidget* window);
// Places a window in the middle of its screen's available area.
void CenterOnScreen(QWidget* window);

// Pictures carried by the login window, drawn rather than stored.
QPixmap BannerPicture(const QSize& size);
QPixmap AccountPicture(const QSize& size);
