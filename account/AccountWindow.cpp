#include "account/AccountWindow.h"

#include "account/AccountRules.h"
#include "ui/Controls.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace {

constexpr int kRowHeight = 22;

} // namespace

AccountWindow::AccountWindow(const QString& caption, int width, int height, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint)
{
    setWindowTitle(caption);
    setFixedSize(width, height);
    CloseOnEscape(this);
}

// m_loginWindow is a QPointer, so the test covers both a login window that was never set and one
// that has since been destroyed.
void AccountWindow::closeEvent(QCloseEvent* event)
{
    // Closing only hides the window, so its fields keep their contents.
    if (m_loginWindow)
        m_loginWindow->show();
    event->accept();
}

void AccountWindow::showEvent(QShowEvent* event)
{
    // Runs at each show event, so a window that was moved and closed reopens in the centre.
    CenterOnScreen(this);
    QWidget::showEvent(event);
}

QLabel* AccountWindow::AddLabel(const char* name, const QString& text, int left, int top, int width)
{
    return Place(Make<QLabel>(this, name, text), left, top, width, kRowHeight);
}

QLineEdit* AccountWindow::AddEdit(const char* name, int maxLength, int left, int top, int width)
{
    auto* edit = Place(Make<QLineEdit>(this, name), left, top, width, kRowHeight);
    edit->setMaxLength(maxLength);
    return edit;
}

QComboBox* AccountWindow::AddQuestionBox(const char* name, int left, int top, int width)
{
    auto* box = Place(Make<QComboBox>(this, name), left, top, width, kRowHeight);
    AllowTyping(box);
    box->addItems(SecurityQuestions());
    box->setCurrentIndex(0);
    return box;
}

QString AccountWindow::SelectedQuestion(const QComboBox* box)
{
    // In an editable box the index can stay put while the text changes. With entry 0 selected and
    // "abc" typed over it, the index is still 0, but the text differs from the entry and the
    // result is empty.
    const int index = box->currentIndex();
    if (index < 0 || box->currentText() != box->itemText(index))
        return {};
    return box->itemText(index);
}
