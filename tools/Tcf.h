#pragma once

#include "tools/ToolWindow.h"

class QLabel;
class QLineEdit;
class QPushButton;
class StatusPanels;

// The file split: one text file cut into numbered files of N lines.
class TFormcf final : public ToolWindow
{
    Q_OBJECT

public:
    explicit TFormcf(QWidget* parent = nullptr);

    QLabel* sLabel1;
    QLineEdit* sEdit1;
    QPushButton* sButton1;
    QLabel* sLabel4;
    QLineEdit* sEdit3;
    QPushButton* sButton4;
    QLabel* sLabel2;
    QLineEdit* sEdit2;
    QLabel* sLabel3;
    QPushButton* sButton2;
    QPushButton* sButton3;
    StatusPanels* sStatusBar1;

    void sButton1Click();
    void sButton4Click();
    void sButton2Click();
    void sButton3Click();
};
