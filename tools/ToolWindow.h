#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class StatusPanels;

// What the number-list tool windows share: a fixed frame that stays on top and is centred on the
// screen whenever it is shown, created once and only hidden when closed.
class ToolWindow : public QWidget
{
    Q_OBJECT

protected:
    ToolWindow(const char* name, const QString& caption, int width, int height, QWidget* parent);

    void showEvent(QShowEvent* event) override;

    // Controls placed at left, top, width within the window, with the height every tool window gives
    // them, named as the layout names them.
    QLabel* AddLabel(const char* name, const QString& text, int left, int top, int width);
    QLineEdit* AddEdit(const char* name, const QString& text, int left, int top, int width);
    QPushButton* AddButton(const char* name, const QString& text, int left, int top, int width);
    // The status bar along the bottom edge, with panels of these widths (the last takes the rest).
    StatusPanels* AddStatusBar(const std::vector<int>& widths, const QStringList& texts);

    // Shows the choose-folder dialog with the hourglass pointer up while it opens; the chosen
    // folder goes into `edit`, a cancel leaves it as it was.
    void ChooseFolderInto(QLineEdit* edit);
    // Shows the open-file dialog for text files; the chosen file goes into `edit`.
    void ChooseTextFileInto(QLineEdit* edit);
    // A notice with caption "提示".
    void Notice(const QString& text);
    // A failed input check or file operation, with caption "错误".
    void Error(const QString& text);
};

// The filter of the tools' file dialogs: text files only.
QString TextFileFilter();
