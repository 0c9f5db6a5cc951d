#include "account/Treg.h"

#include "account/AccountRules.h"
#include "account/TADOThread_userreg.h"
#include "service/FieldCipher.h"
#include "service/Settings.h"
#include "ui/Desktop.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TFormreg::TFormreg(QWidget* parent) : AccountWindow(QStringLiteral("用户注册"), 489, 278, parent)
{
    setObjectName(QStringLiteral("Formreg"));
    constexpr int captionX = 40, editX = 130, editWidth = 220, hintHeight = 18;
    auto hint = [this](const QString& text, int y, const QString& name) {
        QLabel* label = AddLabel(text, editX, y, 340, false, name);
        label->setFixedHeight(hintHeight);
        label->setStyleSheet(QStringLiteral("color: #666666;"));
    };

    AddLabel(QStringLiteral("用  户  名："), captionX, 16, 88, false, QStringLiteral("sLabel1"));
    sEdit1 = AddEdit(QStringLiteral("sEdit1"), editX, 16, editWidth, 20, false);
    hint(QStringLiteral("不超过20个字节（包括：数字，字母和下划线）"), 40, QStringLiteral("sLabel6"));

    AddLabel(QStringLiteral("设置密码："), captionX, 64, 88, false, QStringLiteral("sLabel2"));
    sEdit2 = AddEdit(QStringLiteral("sEdit2"), editX, 64, editWidth, 20, true);

    AddLabel(QStringLiteral("确认密码："), captionX, 98, 88, false, QStringLiteral("sLabel3"));
    sEdit3 = AddEdit(QStringLiteral("sEdit3"), editX, 98, editWidth, 20, true);
    hint(QStringLiteral("密码长度6-20位，字母区分大小写"), 122, QStringLiteral("sLabel7"));

    AddLabel(QStringLiteral("密保问题："), captionX, 146, 88, false, QStringLiteral("sLabel4"));
    sComboBox2 = AddQuestionBox(QStringLiteral("sComboBox2"), editX, 146, editWidth);

    AddLabel(QStringLiteral("密保答案："), captionX, 180, 88, false, QStringLiteral("sLabel5"));
    sEdit4 = AddEdit(QStringLiteral("sEdit4"), editX, 180, editWidth, 50, false);
    hint(QStringLiteral("用于找回丢失的密码"), 204, QStringLiteral("sLabel8"));

    sButton2 = new QPushButton(QStringLiteral("立即注册"), this);
    sButton2->setObjectName(QStringLiteral("sButton2"));
    sButton2->setGeometry(190, 236, 110, 30);
    connect(sButton2, &QPushButton::clicked, this, &TFormreg::sButton2Click);
}

void TFormreg::sButton2Click()
{
    const QString name = sEdit1->text();
    const QString password = sEdit2->text();
    const QString question = SelectedQuestion(sComboBox2);
    const QString answer = sEdit4->text();
    const QString problem = CheckSignUp(name, password, sEdit3->text(), question, answer);
    if (!problem.isEmpty()) {
        Desktop::Current().Message(this, problem, QStringLiteral("错误"), Desktop::Icon::None);
        return;
    }
    const QString key = MakeRequestKey();
    new TADOThread_userreg(
        Settings::ServiceBaseUrl(), RegistrationText(name, password, question, answer, key),
        [this](const QString& reply) { ReportSignUp(reply); }, this);
}

void TFormreg::ReportSignUp(const QString& reply)
{
    if (reply == u"OK") {
        Desktop::Current().Message(this,
                                   SignUpSuccessMessage(sEdit1->text(), sEdit2->text(),
                                                        SelectedQuestion(sComboBox2), sEdit4->text()),
                                   QStringLiteral("注册成功"), Desktop::Icon::None);
    } else if (reply == u"ERR") {
        Desktop::Current().Message(this, SignUpRefusedMessage(), QStringLiteral("注册失败"),
                                   Desktop::Icon::None);
    }
}
