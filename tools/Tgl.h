#pragma once

#include "tools/ToolWindow.h"

class QLabel;
class QLineEdit;
class QPushButton;
class StatusPanels;
struct FilterResult;

// The duplicate filter: a text file's lines sorted, repeated lines removed, saved to a new file.
class TFormgl final : public ToolWindow
{
    Q_OBJECT

public:
    explicit TFormgl(QWidget* parent = nullptr);

    QLabel* sLabel1;
    QLineEdit* sEdit1;
    QPushButton* sButton1;
    QPushButton* sButton2;
    QPushButton* sButton3;
    StatusPanels* sStatusBar1;

    void sButton1Click();
    void sButton2Click();
    void sButton3Click();

private:
    class Report;
};
