#pragma once

#include "tools/ToolWindow.h"

class QLabel;
class QLineEdit;
class QPushButton;
class StatusPanels;

// The file merge: every text file of a folder joined into one file.
class TFormsjhb final : public ToolWindow
{
    Q_OBJECT

public:
    explicit TFormsjhb(QWidget* parent = nullptr);

    QLabel* sLabel1;
    QLineEdit* sEdit1;
    QPushButton* sButton1;
    QLabel* sLabel2;
    QPushButton* sButton2;
    QPushButton* sButton3;
    StatusPanels* sStatusBar1;

    void sButton1Click();
    void sButton2Click();
    void sButton3Click();
};
