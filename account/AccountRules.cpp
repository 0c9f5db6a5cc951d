/*
 * Holds the text side of password reset and sign-up: it checks what was typed, builds the request
 * addresses and turns replies into messages. The functions are free and keep no state between
 * calls. A window runs a check first and sends a request only when the returned text is empty. The
 * two requests differ in who enciphers: the reset address takes fields already enciphered, while
 * the sign-up text enciphers them itself.
 */
#include "account/AccountRules.h"

#include "service/FieldCipher.h"
#include "service/Gbk.h"
#include "service/ServiceProtocol.h"

namespace {

// Compares bytes, not characters: "111111" gives true, while three times 中 gives false, because
// its two GBK bytes (D6 D0) differ. An empty array gives true without front() being called, but
// the caller has refused anything under six bytes by then.
bool AllBytesEqualFirst(const QByteArray& bytes)
{
    for (char byte : bytes) {
        if (byte != bytes.front())
            return false;
    }
    return true;
}

QString Stars(const QString& text)
{
    // One star per UTF-16 unit, so the message shows the length of the password and not its text.
    return QString(text.size(), u'*');
}

} // namespace

QStringList SecurityQuestions()
{
    return {QStringLiteral("我的手机号码是？"), QStringLiteral("我的父亲姓名是？"),
            QStringLiteral("我的母亲姓名是？"), QStringLiteral("我的父亲生日是？"),
            QStringLiteral("我的母亲生日是？"), QStringLiteral("我的生日是？"),
            QStringLiteral("我的出生地是？")};
}

QString CheckPasswordReset(const QString& name, const QString& question, const QString& answer,
                           const QString& newPassword, const QString& confirmation)
{
    if (name.isEmpty())
        return QStringLiteral("用户帐号错误，不能为空!");
    // Tested after the empty case, so that a missing name gets its own message.
    if (!IsValidAccountName(name))
        return QStringLiteral("用户帐号错误，必须以字母或下划线开头!");
    if (question.isEmpty())
        return QStringLiteral("密保问题错误，请选择密保问题！");
    if (answer.isEmpty())
        return QStringLiteral("密保答案错误，密保答案不能为空！");
    // Measured in GBK because a Chinese character counts as two bytes there: three of them reach
    // the minimum of six, as do six Latin letters.
    const QByteArray bytes = ToGbk(newPassword);
    if (bytes.size() < 6)
        return QStringLiteral("新密码错误，密码过于简单，新密码必须大于5位！");
    if (AllBytesEqualFirst(bytes))
        return QStringLiteral("新密码错误，密码太简单，请设置较为复杂的密码！");
    if (newPassword != confirmation)
        return QStringLiteral("两次输入的新密码不一致，请重新输入");
    return {};
}

QString CheckSignUp(const QString& name, const QString& password, const QString& confirmation,
                    const QString& question, const QString& answer)
{
    if (name.isEmpty())
        return QStringLiteral("用户帐号错误，用户帐号不能为空!");
    if (!IsValidAccountName(name))
        return QStringLiteral("用户帐号错误，必须以字母或下划线开头!");
    if (password.isEmpty())
        return QStringLiteral("密码错误，密码不能为空!");
    if (ToGbk(password).size() < 6)
        return QStringLiteral("密码错误，密码过于简单，密码长度最少需要6位！");
    // The digest is also the form in which RegistrationText sends the password.
    if (Md5Hex(password) != Md5Hex(confirmation))
        return QStringLiteral("密码错误，两次输入的不一致!");
    if (question.isEmpty())
        return QStringLiteral("密保问题错误，请选择密保问题！");
    if (answer.isEmpty())
        return QStringLiteral("密保答案错误，密保答案不能为空！");
    return {};
}

QString PasswordResetUrl(const QString& baseUrl, const QString& name, const QString& question,
                         const QString& answer, const QString& newPassword, const QString& key)
{
    // Name, question and answer must arrive enciphered under `key`. Only the password is treated
    // here, because it travels as typed.
    return MakeRequestUrl(baseUrl, QStringLiteral("setpass.asp"),
                          {name, question, answer, EscapeTypedField(newPassword), key});
}

QString PasswordResetReplyMessage(const QString& reply, const QString& passwordSent)
{
    // The worker reports a failed request as an empty reply, so empty is read as no connection.
    if (reply.isEmpty())
        return QStringLiteral("链接服务器失败，请检查您的网络。");
    if (reply == u"ERR")
        return QStringLiteral("重设密码失败，密保问题或答案错误。");
    if (reply == u"OK")
        return QStringLiteral("重设密码成功，您的新密码是：") + Stars(passwordSent);
    return {};
}

QString RegistrationText(const QString& name, const QString& password, const QString& question,
                         const QString& answer, const QString& key)
{
    // Gives five values with four commas between them. The key goes along last, since the name,
    // question and answer were enciphered under it.
    return QStringList{EncipherField(name, key), Md5Hex(password), EncipherField(question, key),
                       EncipherField(answer, key), key}
        .join(u',');
}

QString SignUpUrl(const QString& baseUrl, const QString& registrationText)
{
    // The text is appended unchanged, so it has to be in its final form, as RegistrationText
    // returns it.
    return baseUrl + QStringLiteral("Reg.asp?str=") + registrationText;
}

QString SignUpSuccessMessage(const QString& name, const QString& password, const QString& question,
                             const QString& answer)
{
    return QStringLiteral("恭喜注册成功，您注册的信息如下：\r用户帐号：") + name + u'\r' +
           QStringLiteral("用户密码：") + Stars(password) + u'\r' + QStringLiteral("密保问题：") + question +
           u'\r' + QStringLiteral("密保答案：") + answer;
}

QString SignUpRefusedMessage()
{
    return QStringLiteral("注册失败，该用户名已经存在，请换一个用户名。");
}
