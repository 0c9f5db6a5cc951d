#include "account/AccountWindow.h"

#include "account/AccountRules.h"
#include "ui/Controls.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

AccountWindow::AccountWindow(const QString& caption, int width, int height, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint)
{
    setWindowTitle(caption);
    setFixedSize(width, height);
}

void AccountWindow::closeEvent(QCloseEvent* event)
{
    // Closing only hides the window, so its fields keep their contents.
    if (m_loginWindow)
        m_loginWindow->show();
    event->accept();
}

void AccountWindow::showEvent(QShowEvent* event)
{
    CenterOnScreen(this);
    QWidget::showEvent(event);
}

QLabel* AccountWindow::AddLabel(const QString& text, int x, int y, int width, bool bold, const QString& name)
{
    auto* label = new QLabel(text, this);
    label->setObjectName(name);
    label->setGeometry(x, y, width, 22);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

QLineEdit* AccountWindow::AddEdit(const QString& name, int x, int y, int width, int maxLength, bool masked)
{
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setGeometry(x, y, width, 22);
    edit->setMaxLength(maxLength);
    if (masked)
        MaskWithStars(edit);
    return edit;
}

QComboBox* AccountWindow::AddQuestionBox(const QString& name, int x, int y, int width)
{
    auto* box = new QComboBox(this);
    box->setObjectName(name);
    box->setGeometry(x, y, width, 22);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(SecurityQuestions());
    box->setCurrentIndex(0);
    return box;
}

QString AccountWindow::SelectedQuestion(const QComboBox* box)
{
    const int index = box->currentIndex();
    if (index < 0 || box->currentText() != box->itemText(index))
        return {};
    return box->itemText(index);
}
