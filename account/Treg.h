#pragma once

#include "account/AccountWindow.h"

class QComboBox;
class QLineEdit;
class QPushButton;

// The sign-up window.
class TFormreg final : public AccountWindow
{
    Q_OBJECT

public:
    explicit TFormreg(QWidget* parent = nullptr);

    QLineEdit* sEdit1;
    QLineEdit* sEdit2;
    QLineEdit* sEdit3;
    QComboBox* sComboBox2;
    QLineEdit* sEdit4;
    QPushButton* sButton2;

    void sButton2Click();
    // The report step of a sign-up: the success text is built from what the boxes hold now.
    void ReportSignUp(const QString& reply);
};
