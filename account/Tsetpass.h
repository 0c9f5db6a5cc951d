#pragma once

#include "account/AccountWindow.h"

class QComboBox;
class QLineEdit;
class QPushButton;

// The password-reset window.
class Tfromsetpass final : public AccountWindow
{
    Q_OBJECT

public:
    explicit Tfromsetpass(QWidget* parent = nullptr);

    QLineEdit* sEdit1;
    QComboBox* sComboBox1;
    QLineEdit* sEdit3;
    QLineEdit* sEdit2;
    QLineEdit* sEdit4;
    QPushButton* sButton1;
    QPushButton* sButton2;

    void sButton1Click();
    void sButton2Click();
    // The report step of a reset: the message for the reply to the password that was sent.
    void ReportPasswordReset(const QString& reply, const QString& newPassword);
};
