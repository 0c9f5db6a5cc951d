/*
 * Checks what the account rules make of password resets and sign-ups: which message an input
 * draws, how a server reply is worded for the user, and how the request addresses carry their
 * fields. For the table-driven tests Qt Test calls the slot ending in _data first and then runs
 * the slot of the same name once per row. The request tests go the other way round: they build a
 * text with a key, take it apart again and compare the fields with what went in.
 */
#include "account/AccountRules.h"
#include "service/FieldCipher.h"
#include "service/ServiceProtocol.h"

#include <QTest>

namespace {

// signUpSuccessText spells this question out inside its expected text, so the two must change
// together.
const QString kQuestion = QStringLiteral("我的生日是？");

} // namespace

class AccountRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void passwordResetChecks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("message");
        // A null string compares equal to an empty one, so `ok` stands for "no message": the input
        // is accepted.
        const QString ok;
        // All the fields are wrong here, yet the message is about the name, which fixes that the
        // name is judged first.
        QTest::newRow("empty name first, whatever else is wrong")
            << QString() << QString() << QString() << QStringLiteral("1") << QStringLiteral("2")
            << QStringLiteral("用户帐号错误，不能为空!");
        QTest::newRow("name starts with a digit")
            << QStringLiteral("1demo") << kQuestion << QStringLiteral("a") << QStringLiteral("abc123")
            << QStringLiteral("abc123") << QStringLiteral("用户帐号错误，必须以字母或下划线开头!");
        // A Unicode letter test such as QChar::isLetter would accept 中; this row holds the rule to
        // a narrower set of letters.
        QTest::newRow("name starts with a chinese character")
            << QStringLiteral("中demo") << kQuestion << QStringLiteral("a") << QStringLiteral("abc123")
            << QStringLiteral("abc123") << QStringLiteral("用户帐号错误，必须以字母或下划线开头!");
        QTest::newRow("no question") << QStringLiteral("demo") << QString() << QStringLiteral("a")
                                     << QStringLiteral("abc123") << QStringLiteral("abc123")
                                     << QStringLiteral("密保问题错误，请选择密保问题！");
        QTest::newRow("empty answer")
            << QStringLiteral("demo") << kQuestion << QString() << QStringLiteral("abc123")
            << QStringLiteral("abc123") << QStringLiteral("密保答案错误，密保答案不能为空！");
        // The name and the other fields are valid, so the password alone is judged. With the next
        // row this fixes the limit: five characters fail, six pass.
        QTest::newRow("five ascii characters")
            << QStringLiteral("_x") << kQuestion << QStringLiteral("a") << QStringLiteral("abc12")
            << QStringLiteral("abc12") << QStringLiteral("新密码错误，密码过于简单，新密码必须大于5位！");
        QTest::newRow("six different ascii characters")
            << QStringLiteral("_x") << kQuestion << QStringLiteral("a") << QStringLiteral("abc123")
            << QStringLiteral("abc123") << ok;
        // Long enough at six, so the message comes from the rule against one repeated character.
        // Sign-up accepts this same password, so the two checks cannot share one password rule.
        QTest::newRow("six identical characters")
            << QStringLiteral("demo") << kQuestion << QStringLiteral("a") << QStringLiteral("aaaaaa")
            << QStringLiteral("aaaaaa") << QStringLiteral("新密码错误，密码太简单，请设置较为复杂的密码！");
        // A single different character, even the last, is enough to pass.
        QTest::newRow("one differing character")
            << QStringLiteral("demo") << kQuestion << QStringLiteral("a") << QStringLiteral("aaaaab")
            << QStringLiteral("aaaaab") << ok;
        // Six GBK bytes whose lead and trail bytes differ.
        QTest::newRow("three identical chinese characters")
            << QStringLiteral("demo") << kQuestion << QStringLiteral("a") << QStringLiteral("中中中")
            << QStringLiteral("中中中") << ok;
        QTest::newRow("confirmation differs in case")
            << QStringLiteral("demo") << kQuestion << QStringLiteral("a") << QStringLiteral("abc123")
            << QStringLiteral("ABC123") << QStringLiteral("两次输入的新密码不一致，请重新输入");
    }
    void passwordResetChecks()
    {
        QFETCH(QString, name);
        QFETCH(QString, question);
        QFETCH(QString, answer);
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QString, message);
        // The question and answer come before the passwords here, while CheckSignUp takes the
        // passwords first. All arguments are QString, so a mix-up would still compile.
        QCOMPARE(CheckPasswordReset(name, question, answer, password, confirmation), message);
    }

    void signUpChecks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("message");
        const QString ok;
        // The password is empty and its confirmation is not, and the question and answer are
        // missing too, but the name's message wins.
        QTest::newRow("empty name first, whatever else is wrong")
            << QString() << QString() << QStringLiteral("x") << QString() << QString()
            << QStringLiteral("用户帐号错误，用户帐号不能为空!");
        QTest::newRow("name starts with a digit")
            << QStringLiteral("9lives") << QStringLiteral("abc123") << QStringLiteral("abc123") << kQuestion
            << QStringLiteral("a") << QStringLiteral("用户帐号错误，必须以字母或下划线开头!");
        // Only the first character is restricted: Chinese text, a blank and punctuation may
        // follow.
        QTest::newRow("underscore then anything")
            << QStringLiteral("_中 文!") << QStringLiteral("abc123") << QStringLiteral("abc123") << kQuestion
            << QStringLiteral("a") << ok;
        // An empty password has its own message, so it must be tested before the length, which it
        // would fail as well.
        QTest::newRow("empty password") << QStringLiteral("demo") << QString() << QString() << kQuestion
                                        << QStringLiteral("a") << QStringLiteral("密码错误，密码不能为空!");
        QTest::newRow("five ascii characters")
            << QStringLiteral("demo") << QStringLiteral("abc12") << QStringLiteral("abc12") << kQuestion
            << QStringLiteral("a") << QStringLiteral("密码错误，密码过于简单，密码长度最少需要6位！");
        QTest::newRow("six ascii characters")
            << QStringLiteral("demo") << QStringLiteral("abc123") << QStringLiteral("abc123") << kQuestion
            << QStringLiteral("a") << ok;
        QTest::newRow("six identical characters are accepted")
            << QStringLiteral("demo") << QStringLiteral("aaaaaa") << QStringLiteral("aaaaaa") << kQuestion
            << QStringLiteral("a") << ok;
        // The length is counted in GBK bytes: three characters of two bytes make 6, the minimum.
        // Counting QString characters would give 3 and refuse the password.
        QTest::newRow("three chinese characters are six bytes")
            << QStringLiteral("demo") << QStringLiteral("中中中") << QStringLiteral("中中中") << kQuestion
            << QStringLiteral("a") << ok;
        // The passwords differ only in the case of one letter, so the comparison must be exact.
        QTest::newRow("confirmation differs in case")
            << QStringLiteral("demo") << QStringLiteral("abc123") << QStringLiteral("Abc123") << kQuestion
            << QStringLiteral("a") << QStringLiteral("密码错误，两次输入的不一致!");
        QTest::newRow("no question") << QStringLiteral("demo") << QStringLiteral("abc123")
                                     << QStringLiteral("abc123") << QString() << QStringLiteral("a")
                                     << QStringLiteral("密保问题错误，请选择密保问题！");
        QTest::newRow("empty answer")
            << QStringLiteral("demo") << QStringLiteral("abc123") << QStringLiteral("abc123") << kQuestion
            << QString() << QStringLiteral("密保答案错误，密保答案不能为空！");
    }
    void signUpChecks()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QString, question);
        QFETCH(QString, answer);
        QFETCH(QString, message);
        QCOMPARE(CheckSignUp(name, password, confirmation, question, answer), message);
    }

    void resetReplies_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QString() << QStringLiteral("链接服务器失败，请检查您的网络。");
        QTest::newRow("ERR") << QStringLiteral("ERR") << QStringLiteral("重设密码失败，密保问题或答案错误。");
        QTest::newRow("OK") << QStringLiteral("OK") << QStringLiteral("重设密码成功，您的新密码是：*******");
        // Only the exact text "OK" counts as success. Another case, a trailing line break or an
        // error page gives an empty message, which is neither the success nor the failure text.
        QTest::newRow("ok in other case") << QStringLiteral("ok") << QString();
        QTest::newRow("OK with line break") << QStringLiteral("OK\r\n") << QString();
        QTest::newRow("other text") << QStringLiteral("<html>error</html>") << QString();
    }
    void resetReplies()
    {
        QFETCH(QString, reply);
        QFETCH(QString, message);
        // The password has seven characters, 新, p, a, s, s, 1 and the comma, and the "OK" row
        // expects seven asterisks: one per character, not per byte.
        QCOMPARE(PasswordResetReplyMessage(reply, QStringLiteral("新pass1,")), message);
    }

    void resetRequestCarriesThePasswordSafely()
    {
        const QString key = QStringLiteral("A1B2C3D4E5F6");
        // The password holds a comma, which separates the fields, and &, #, % and a space, which
        // have a meaning of their own in an address or may not stand there as they are.
        const QString url =
            PasswordResetUrl(QStringLiteral("http://h/dovetrail/"), QStringLiteral("N"), QStringLiteral("Q"),
                             QStringLiteral("A"), QStringLiteral("a,b&c#d%e f"), key);
        // The name, question and answer are plain letters and appear unchanged; the check stops
        // before the password, whose encoded form is left open.
        QVERIFY(url.startsWith(QStringLiteral("http://h/dovetrail/setpass.asp?str=N,Q,A,")));
        // Decoding everything after "?str=" must give exactly five fields: the password's own
        // comma must not split it, and the key comes last.
        const QStringList fields = DecodeRequestFields(url.section(QStringLiteral("?str="), 1).toLatin1());
        QCOMPARE(fields, (QStringList{QStringLiteral("N"), QStringLiteral("Q"), QStringLiteral("A"),
                                      QStringLiteral("a,b&c#d%e f"), key}));
    }

    void registrationTextFields()
    {
        const QString key = MakeRequestKey();
        const QString text = RegistrationText(QStringLiteral("newuser"), QStringLiteral("密码abc"), kQuestion,
                                              QStringLiteral("北京"), key);
        const QStringList fields = text.split(u',');
        // Splitting at commas gives five parts only if no enciphered field contains a comma
        // itself. The key is new on each run, so this does not rest on one lucky key.
        QCOMPARE(fields.size(), 5);
        QCOMPARE(DecipherField(fields[0], key), QStringLiteral("newuser"));
        // The password travels as a digest, which cannot be turned back, so it is compared with a
        // digest of the same text; the other fields are deciphered.
        QCOMPARE(fields[1], Md5Hex(QStringLiteral("密码abc")));
        QCOMPARE(DecipherField(fields[2], key), kQuestion);
        QCOMPARE(DecipherField(fields[3], key), QStringLiteral("北京"));
        QCOMPARE(fields[4], key);
        QCOMPARE(SignUpUrl(QStringLiteral("http://h/dovetrail/"), text),
                 QStringLiteral("http://h/dovetrail/Reg.asp?str=") + text);
    }

    void signUpSuccessText()
    {
        // The password abc123 shows as six asterisks, and the lines are parted by a carriage
        // return alone, without a line feed.
        QCOMPARE(SignUpSuccessMessage(QStringLiteral("newuser"), QStringLiteral("abc123"), kQuestion,
                                      QStringLiteral("北京")),
                 QStringLiteral("恭喜注册成功，您注册的信息如下：\r用户帐号：newuser\r用户密码：******\r"
                                "密保问题：我的生日是？\r密保答案：北京"));
    }
};

// No window system is needed for these tests. The .moc file is included because a class with
// Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(AccountRulesTest)
#include "AccountRulesTest.moc"
