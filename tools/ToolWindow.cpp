#include "tools/ToolWindow.h"

#include "ui/Controls.h"
#include "ui/Desktop.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

constexpr int kRowHeight = 22;
constexpr int kButtonHeight = 26;
constexpr int kStatusHeight = 19;

} // namespace

ToolWindow::ToolWindow(const char* name, const QString& caption, int width, int height, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QString::fromLatin1(name));
    setWindowTitle(caption);
    setFixedSize(width, height);
    CloseOnEscape(this);
}

void ToolWindow::showEvent(QShowEvent* event)
{
    CenterOnScreen(this);
    QWidget::showEvent(event);
}

QLabel* ToolWindow::AddLabel(const char* name, const QString& text, int left, int top, int width)
{
    return Place(Make<QLabel>(this, name, text), left, top, width, kRowHeight);
}

QLineEdit* ToolWindow::AddEdit(const char* name, const QString& text, int left, int top, int width)
{
    return Place(Make<QLineEdit>(this, name, text), left, top, width, kRowHeight);
}

QPushButton* ToolWindow::AddButton(const char* name, const QString& text, int left, int top, int width)
{
    return Place(Make<QPushButton>(this, name, text), left, top, width, kButtonHeight);
}

StatusPanels* ToolWindow::AddStatusBar(const std::vector<int>& widths, const QStringList& texts)
{
    // height() is already final here because the constructor fixed the size: a window 136 high
    // gets its bar at 136 - 19 = 117.
    auto* bar = Place(Make<StatusPanels>(this, "sStatusBar1", widths), 0, height() - kStatusHeight, width(),
                      kStatusHeight);
    // The shorter list decides: surplus texts are dropped, and panels without a text stay empty.
    for (int i = 0; i < bar->Count() && i < texts.size(); ++i)
        bar->SetPanelText(i, texts[i]);
    return bar;
}

void ToolWindow::ChooseFolderInto(QLineEdit* edit)
{
    // The hourglass covers the time the dialog takes to come up; it goes once the dialog's own
    // event loop runs, so the dialog itself has the normal pointer.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Override cursors stack, so each set needs exactly one restore. With the application as
    // context, the restore runs even if this window is gone by then.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QApplication::restoreOverrideCursor(); });
    const QString folder = Desktop::Current().ChooseFolder(this, QStringLiteral("请选择文件夹:"));
    if (!folder.isEmpty())
        edit->setText(folder);
}

void ToolWindow::ChooseTextFileInto(QLineEdit* edit)
{
    const QString file = Desktop::Current().OpenFileName(this, QString(), TextFileFilter());
    if (!file.isEmpty())
        edit->setText(file);
}

void ToolWindow::Notice(const QString& text)
{
    Desktop::Current().Message(this, text, QStringLiteral("提示"), Desktop::Icon::None);
}

void ToolWindow::Error(const QString& text)
{
    Desktop::Current().Message(this, text, QStringLiteral("错误"), Desktop::Icon::None);
}

QString TextFileFilter()
{
    return QStringLiteral("*.txt (*.txt)");
}
