/*
 * Lets a user set a new password by answering the security question. The confirm button reads the
 * fields, shows the first problem found, or enciphers the identifying fields under a fresh key and
 * starts a worker. The reply returns to ReportPasswordReset together with the password that was
 * sent. Leaving goes through the normal close, which brings back the login window.
 */
#include "account/Tsetpass.h"

#include "account/AccountRules.h"
#include "account/TADOThread_setpass.h"
#include "service/FieldCipher.h"
#include "service/Settings.h"
#include "ui/Controls.h"
#include "ui/Desktop.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

Tfromsetpass::Tfromsetpass(QWidget* parent) : AccountWindow(QStringLiteral("密码重设"), 454, 189, parent)
{
    setObjectName(QStringLiteral("fromsetpass"));
    constexpr int captionX = 14, editX = 92, editWidth = 150, hintX = 252, hintWidth = 196;
    // Rows are 28 pixels apart and controls 22 high, which leaves a gap of 6. Caption, field and
    // hint of one row share the same entry.
    const int rows[] = {12, 40, 68, 96, 124};

    // The captions in bold, the hints beside the fields in the normal face.
    auto caption = [this](const char* name, const QString& text, int top) {
        QLabel* label = AddLabel(name, text, captionX, top, 76);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
    };
    // The hint column starts at 252, 10 pixels after the fields end at 92 + 150 = 242.
    auto hint = [this](const char* name, const QString& text, int top) {
        AddLabel(name, text, hintX, top, hintWidth);
    };

    caption("sLabel1", QStringLiteral("用户帐号:"), rows[0]);
    sEdit1 = AddEdit("sEdit1", 20, editX, rows[0], editWidth);
    hint("sLabel6", QStringLiteral("请输入您的用户名"), rows[0]);

    caption("sLabel2", QStringLiteral("密保问题:"), rows[1]);
    sComboBox1 = AddQuestionBox("sComboBox1", editX, rows[1], editWidth);
    hint("sLabel7", QStringLiteral("请选择您注册时的密保问题"), rows[1]);

    caption("sLabel3", QStringLiteral("密保答案:"), rows[2]);
    // The answer limit of 50 equals the one in the sign-up window, so an answer accepted there can
    // be typed in full here.
    sEdit3 = AddEdit("sEdit3", 50, editX, rows[2], editWidth);
    hint("sLabel8", QStringLiteral("请输入您注册时填写的密保答案"), rows[2]);

    caption("sLabel4", QStringLiteral("新 密 码:"), rows[3]);
    sEdit2 = AddEdit("sEdit2", 20, editX, rows[3], editWidth);
    MaskWithStars(sEdit2);
    hint("sLabel9", QStringLiteral("新密码,必须大于6位,并包含字母"), rows[3]);

    caption("sLabel5", QStringLiteral("确认密码:"), rows[4]);
    sEdit4 = AddEdit("sEdit4", 20, editX, rows[4], editWidth);
    MaskWithStars(sEdit4);
    hint("sLabel10", QStringLiteral("再次确认密码"), rows[4]);

    sButton1 = Place(Make<QPushButton>(this, "sButton1", QStringLiteral("确定")), 132, 155, 80, 26);
    sButton2 = Place(Make<QPushButton>(this, "sButton2", QStringLiteral("离开")), 242, 155, 80, 26);
    connect(sButton1, &QPushButton::clicked, this, &Tfromsetpass::sButton1Click);
    connect(sButton2, &QPushButton::clicked, this, &Tfromsetpass::sButton2Click);
}

void Tfromsetpass::sButton1Click()
{
    // The numbers of the boxes do not follow the rows: sEdit3 holds the answer, sEdit2 the new
    // password and sEdit4 its confirmation.
    const QString name = sEdit1->text();
    const QString question = SelectedQuestion(sComboBox1);
    const QString answer = sEdit3->text();
    const QString newPassword = sEdit2->text();
    // The check sees the plain values. It has to come before enciphering, since it tests for empty
    // fields and the form of the name.
    const QString problem = CheckPasswordReset(name, question, answer, newPassword, sEdit4->text());
    if (!problem.isEmpty()) {
        Desktop::Current().Message(this, problem, QStringLiteral("错误"), Desktop::Icon::None);
        return;
    }
    const QString key = MakeRequestKey();
    // The worker expects the three fields enciphered, all under the key passed with them. The
    // password goes in plain, because PasswordResetUrl escapes it. The callback holds its own copy
    // of the password, so the message has as many stars as the password sent, even if the box was
    // edited while waiting.
    new TADOThread_setpass(
        Settings::ServiceBaseUrl(), EncipherField(name, key), EncipherField(question, key),
        EncipherField(answer, key), newPassword, key,
        [this, newPassword](const QString& reply) { ReportPasswordReset(reply, newPassword); }, this);
}

void Tfromsetpass::ReportPasswordReset(const QString& reply, const QString& newPassword)
{
    // An unrecognised reply gives an empty message, and then no box appears.
    const QString message = PasswordResetReplyMessage(reply, newPassword);
    if (!message.isEmpty())
        Desktop::Current().Message(this, message, QStringLiteral("提示"), Desktop::Icon::None);
}

void Tfromsetpass::sButton2Click()
{
    // Uses close() rather than hide(), because only closing runs closeEvent, which shows the login
    // window again.
    close();
}
