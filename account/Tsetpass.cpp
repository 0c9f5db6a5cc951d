#include "account/Tsetpass.h"

#include "account/AccountRules.h"
#include "account/TADOThread_setpass.h"
#include "service/FieldCipher.h"
#include "service/Settings.h"
#include "ui/Desktop.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

Tfromsetpass::Tfromsetpass(QWidget* parent) : AccountWindow(QStringLiteral("密码重设"), 454, 189, parent)
{
    setObjectName(QStringLiteral("fromsetpass"));
    constexpr int captionX = 14, editX = 92, editWidth = 150, hintX = 252, hintWidth = 196;
    const int rows[] = {12, 40, 68, 96, 124};

    AddLabel(QStringLiteral("用户帐号:"), captionX, rows[0], 76, true, QStringLiteral("sLabel1"));
    sEdit1 = AddEdit(QStringLiteral("sEdit1"), editX, rows[0], editWidth, 20, false);
    AddLabel(QStringLiteral("请输入您的用户名"), hintX, rows[0], hintWidth, false, QStringLiteral("sLabel6"));

    AddLabel(QStringLiteral("密保问题:"), captionX, rows[1], 76, true, QStringLiteral("sLabel2"));
    sComboBox1 = AddQuestionBox(QStringLiteral("sComboBox1"), editX, rows[1], editWidth);
    AddLabel(QStringLiteral("请选择您注册时的密保问题"), hintX, rows[1], hintWidth, false,
             QStringLiteral("sLabel7"));

    AddLabel(QStringLiteral("密保答案:"), captionX, rows[2], 76, true, QStringLiteral("sLabel3"));
    sEdit3 = AddEdit(QStringLiteral("sEdit3"), editX, rows[2], editWidth, 50, false);
    AddLabel(QStringLiteral("请输入您注册时填写的密保答案"), hintX, rows[2], hintWidth, false,
             QStringLiteral("sLabel8"));

    AddLabel(QStringLiteral("新 密 码:"), captionX, rows[3], 76, true, QStringLiteral("sLabel4"));
    sEdit2 = AddEdit(QStringLiteral("sEdit2"), editX, rows[3], editWidth, 20, true);
    AddLabel(QStringLiteral("新密码,必须大于6位,并包含字母"), hintX, rows[3], hintWidth, false,
             QStringLiteral("sLabel9"));

    AddLabel(QStringLiteral("确认密码:"), captionX, rows[4], 76, true, QStringLiteral("sLabel5"));
    sEdit4 = AddEdit(QStringLiteral("sEdit4"), editX, rows[4], editWidth, 20, true);
    AddLabel(QStringLiteral("再次确认密码"), hintX, rows[4], hintWidth, false, QStringLiteral("sLabel10"));

    sButton1 = new QPushButton(QStringLiteral("确定"), this);
    sButton1->setObjectName(QStringLiteral("sButton1"));
    sButton1->setGeometry(132, 155, 80, 26);
    sButton2 = new QPushButton(QStringLiteral("离开"), this);
    sButton2->setObjectName(QStringLiteral("sButton2"));
    sButton2->setGeometry(242, 155, 80, 26);
    connect(sButton1, &QPushButton::clicked, this, &Tfromsetpass::sButton1Click);
    connect(sButton2, &QPushButton::clicked, this, &Tfromsetpass::sButton2Click);
}

void Tfromsetpass::sButton1Click()
{
    const QString name = sEdit1->text();
    const QString question = SelectedQuestion(sComboBox1);
    const QString answer = sEdit3->text();
    const QString newPassword = sEdit2->text();
    const QString problem = CheckPasswordReset(name, question, answer, newPassword, sEdit4->text());
    if (!problem.isEmpty()) {
        Desktop::Current().Message(this, problem, QStringLiteral("错误"), Desktop::Icon::None);
        return;
    }
    const QString key = MakeRequestKey();
    new TADOThread_setpass(
        Settings::ServiceBaseUrl(), EncipherField(name, key), EncipherField(question, key),
        EncipherField(answer, key), newPassword, key,
        [this, newPassword](const QString& reply) { ReportPasswordReset(reply, newPassword); }, this);
}

void Tfromsetpass::ReportPasswordReset(const QString& reply, const QString& newPassword)
{
    const QString message = PasswordResetReplyMessage(reply, newPassword);
    if (!message.isEmpty())
        Desktop::Current().Message(this, message, QStringLiteral("提示"), Desktop::Icon::None);
}

void Tfromsetpass::sButton2Click()
{
    close();
}
