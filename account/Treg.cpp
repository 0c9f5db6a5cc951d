/*
 * Collects a new account's details, checks them and sends the sign-up in the background. The
 * button handler reads the boxes, stops at the first problem CheckSignUp finds, and otherwise
 * makes a key and starts a worker. The reply comes back to ReportSignUp on the UI thread. The
 * window stays usable meanwhile, and the boxes are read a second time for the success message.
 */
#include "account/Treg.h"

#include "account/AccountRules.h"
#include "account/TADOThread_userreg.h"
#include "service/FieldCipher.h"
#include "service/Settings.h"
#include "ui/Controls.h"
#include "ui/Desktop.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TFormreg::TFormreg(QWidget* parent) : AccountWindow(QStringLiteral("用户注册"), 489, 278, parent)
{
    setObjectName(QStringLiteral("Formreg"));
    // A field's hint sits 24 pixels below the top of the field: 16 gives 40, 98 gives 122 and 180
    // gives 204.
    constexpr int captionX = 40, editX = 130, editWidth = 220, hintHeight = 18;
    // AddLabel gives the common row height of 22, which is then cut to 18. The hint at 40
    // therefore ends at 58, clear of the password row at 64.
    auto hint = [this](const char* name, const QString& text, int top) {
        QLabel* label = AddLabel(name, text, editX, top, 340);
        label->setFixedHeight(hintHeight);
        label->setStyleSheet(QStringLiteral("color: #666666;"));
    };

    AddLabel("sLabel1", QStringLiteral("用  户  名："), captionX, 16, 88);
    sEdit1 = AddEdit("sEdit1", 20, editX, 16, editWidth);
    hint("sLabel6", QStringLiteral("不超过20个字节（包括：数字，字母和下划线）"), 40);

    AddLabel("sLabel2", QStringLiteral("设置密码："), captionX, 64, 88);
    // This limit counts characters, while the minimum in CheckSignUp counts GBK bytes, so the two
    // are not in the same unit.
    sEdit2 = AddEdit("sEdit2", 20, editX, 64, editWidth);
    MaskWithStars(sEdit2);

    AddLabel("sLabel3", QStringLiteral("确认密码："), captionX, 98, 88);
    sEdit3 = AddEdit("sEdit3", 20, editX, 98, editWidth);
    MaskWithStars(sEdit3);
    hint("sLabel7", QStringLiteral("密码长度6-20位，字母区分大小写"), 122);

    AddLabel("sLabel4", QStringLiteral("密保问题："), captionX, 146, 88);
    sComboBox2 = AddQuestionBox("sComboBox2", editX, 146, editWidth);

    AddLabel("sLabel5", QStringLiteral("密保答案："), captionX, 180, 88);
    sEdit4 = AddEdit("sEdit4", 50, editX, 180, editWidth);
    hint("sLabel8", QStringLiteral("用于找回丢失的密码"), 204);

    sButton2 = Place(Make<QPushButton>(this, "sButton2", QStringLiteral("立即注册")), 190, 236, 110, 30);
    connect(sButton2, &QPushButton::clicked, this, &TFormreg::sButton2Click);
}

void TFormreg::sButton2Click()
{
    const QString name = sEdit1->text();
    const QString password = sEdit2->text();
    // Comes back empty when the typed text is not the selected entry, which CheckSignUp then
    // reports as no question chosen.
    const QString question = SelectedQuestion(sComboBox2);
    const QString answer = sEdit4->text();
    const QString problem = CheckSignUp(name, password, sEdit3->text(), question, answer);
    if (!problem.isEmpty()) {
        Desktop::Current().Message(this, problem, QStringLiteral("错误"), Desktop::Icon::None);
        return;
    }
    // Made anew for each attempt, and only after the checks pass. RegistrationText both enciphers
    // with it and sends it along.
    const QString key = MakeRequestKey();
    // Passing this window as the context matters because the callback captures `this`: the report
    // runs only while the window exists.
    new TADOThread_userreg(
        Settings::ServiceBaseUrl(), RegistrationText(name, password, question, answer, key),
        [this](const QString& reply) { ReportSignUp(reply); }, this);
}

void TFormreg::ReportSignUp(const QString& reply)
{
    // Replies are matched exactly. A different one, including the empty reply of a failed request,
    // shows no message.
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
