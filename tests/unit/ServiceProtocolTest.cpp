/*
 * Checks, table by table, the text rules shared with the service: cutting a reply into fields,
 * taking the text between two markers, accepting an account name, escaping typed text, building a
 * request address and converting to and from GBK. Qt Test runs a function once for every row its
 * `_data` twin adds, and QFETCH reads the columns by name, so a column's name and type must match
 * in both. The escaping test also joins the pieces: it escapes a field, builds the address, cuts
 * the query out and decodes it back.
 */
#include "service/ServiceProtocol.h"
#include "service/Gbk.h"

#include <QTest>
#include <QUrl>

class ServiceProtocolTest : public QObject
{
    Q_OBJECT

private slots:
    // Empty pieces are dropped rather than returned as empty fields, so a field's index is its
    // place among the non-empty ones: in "a,,b" the "b" is at index 1, not 2. Line breaks split as
    // well as the given separator, unless they stand inside quotes.
    void splitReplyFields_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QStringList>("fields");
        const QString comma = QStringLiteral(",");
        const QString star = QStringLiteral("*");
        QTest::newRow("empty") << QString() << comma << QStringList();
        // Both sides of the lone comma are empty, so the list is empty too and a caller cannot
        // count on a first field.
        QTest::newRow("single separator") << comma << comma << QStringList();
        QTest::newRow("login reply") << QStringLiteral("AB12,cd34,1000,500,100,5") << comma
                                     << QStringList{QStringLiteral("AB12"), QStringLiteral("cd34"),
                                                    QStringLiteral("1000"), QStringLiteral("500"),
                                                    QStringLiteral("100"),  QStringLiteral("5")};
        QTest::newRow("two commas in a row")
            << QStringLiteral("a,,b") << comma << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("separators at the ends")
            << QStringLiteral(",a,b,") << comma << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        // The separator here is a star that the text does not contain, so only the line break can
        // split it; CR and LF together leave no empty field between them.
        QTest::newRow("line break splits") << QStringLiteral("one\r\ntwo") << star
                                           << QStringList{QStringLiteral("one"), QStringLiteral("two")};
        QTest::newRow("lone line feed splits")
            << QStringLiteral("one\ntwo*three") << star
            << QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")};
        QTest::newRow("trailing line feed")
            << QStringLiteral("a*b\n") << star << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        // Quotes shield the separator but are not stripped: the middle field comes back as "b*c"
        // with its quotes on.
        QTest::newRow("double quotes keep separator")
            << QStringLiteral("a*\"b*c\"*d") << star
            << QStringList{QStringLiteral("a"), QStringLiteral("\"b*c\""), QStringLiteral("d")};
        // The quote opens in the middle of a field, after x, and still protects the line break up
        // to its partner.
        QTest::newRow("single quotes keep line break")
            << QStringLiteral("x'1\n2'y,z") << comma
            << QStringList{QStringLiteral("x'1\n2'y"), QStringLiteral("z")};
        QTest::newRow("unclosed quote runs to the end")
            << QStringLiteral("a,\"b,c") << comma
            << QStringList{QStringLiteral("a"), QStringLiteral("\"b,c")};
        QTest::newRow("spaces stay") << QStringLiteral(" a , b ") << comma
                                     << QStringList{QStringLiteral(" a "), QStringLiteral(" b ")};
        QTest::newRow("two stars") << QStringLiteral("t**s") << star
                                   << QStringList{QStringLiteral("t"), QStringLiteral("s")};
    }
    void splitReplyFields()
    {
        QFETCH(QString, text);
        QFETCH(QString, separator);
        QFETCH(QStringList, fields);
        // The separator is passed as a single character, so a new row needs a non-empty separator
        // column.
        QCOMPARE(SplitReplyFields(text, separator[0]), fields);
    }

    // `n` counts start markers from 1, and the result runs from the n-th one to the next end
    // marker after it. In "{a,b,c,d}" with commas for both, n = 2 starts after the second comma
    // and gives "c".
    void textBetween_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("result");
        const QString abcd = QStringLiteral("{a,b,c,d}");
        const QString c = QStringLiteral(",");
        QTest::newRow("brace to comma") << abcd << QStringLiteral("{") << c << 1 << QStringLiteral("a");
        QTest::newRow("first comma") << abcd << c << c << 1 << QStringLiteral("b");
        QTest::newRow("second comma") << abcd << c << c << 2 << QStringLiteral("c");
        QTest::newRow("third comma to brace") << abcd << c << QStringLiteral("}") << 3 << QStringLiteral("d");
        // Only one comma exists, so the search stays at the last start marker it found instead of
        // failing: n = 3 gives "b", the same as n = 1.
        QTest::newRow("fewer markers than n")
            << QStringLiteral("{a,b}") << c << QStringLiteral("}") << 3 << QStringLiteral("b");
        // QCOMPARE treats a null and an empty QString as equal, so this result looks the same as
        // that of the "empty between" row; callers cannot tell a missing end marker from empty
        // text by content.
        QTest::newRow("end marker missing") << abcd << c << QStringLiteral("#") << 1 << QString();
        QTest::newRow("long markers") << QStringLiteral("x<b>one</b><b>two</b>") << QStringLiteral("<b>")
                                      << QStringLiteral("</b>") << 2 << QStringLiteral("two");
        QTest::newRow("empty between") << QStringLiteral("a,,b") << c << c << 1 << QString();
    }
    void textBetween()
    {
        QFETCH(QString, text);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(int, n);
        QFETCH(QString, result);
        QCOMPARE(TextBetween(text, start, end, n), result);
    }

    // Only the first character decides: it must be an ASCII letter or an underscore. A Unicode
    // letter test would be too wide, since it would let "é" and "中" through.
    void accountNameRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("letter") << QStringLiteral("demo") << true;
        QTest::newRow("capital") << QStringLiteral("Zed1") << true;
        QTest::newRow("underscore then anything") << QStringLiteral("_中文 !") << true;
        QTest::newRow("only the first character counts") << QStringLiteral("a中文") << true;
        QTest::newRow("digit") << QStringLiteral("1abc") << false;
        QTest::newRow("space") << QStringLiteral(" abc") << false;
        QTest::newRow("chinese") << QStringLiteral("中文") << false;
        QTest::newRow("symbol") << QStringLiteral("-abc") << false;
        QTest::newRow("non-ascii letter") << QStringLiteral("\u00e9t\u00e9") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void accountNameRule()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(IsValidAccountName(name), valid);
    }

    void typedFieldEscaping_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("wire");
        QTest::newRow("plain") << QStringLiteral("Abc-1.2_3~") << QStringLiteral("Abc-1.2_3~");
        QTest::newRow("comma") << QStringLiteral("a,b") << QStringLiteral("a%2Cb");
        QTest::newRow("ampersand") << QStringLiteral("a&str=x") << QStringLiteral("a%26str%3Dx");
        QTest::newRow("hash") << QStringLiteral("#1") << QStringLiteral("%231");
        QTest::newRow("percent") << QStringLiteral("100%") << QStringLiteral("100%25");
        QTest::newRow("space") << QStringLiteral("a b") << QStringLiteral("a%20b");
        // The percent codes are the GBK bytes of the text, two per character here, not its UTF-8
        // bytes.
        QTest::newRow("chinese as gbk") << QStringLiteral("股票") << QStringLiteral("%B9%C9%C6%B1");
        QTest::newRow("plus and slash") << QStringLiteral("+/?") << QStringLiteral("%2B%2F%3F");
    }
    void typedFieldEscaping()
    {
        QFETCH(QString, typed);
        QFETCH(QString, wire);
        QCOMPARE(EscapeTypedField(typed), wire);
        // The service splits on "," first, then decodes: the typed text comes back whole.
        const QString url =
            MakeRequestUrl(QStringLiteral("http://h/dovetrail/"), QStringLiteral("getqun.asp"),
                           {QStringLiteral("AB"), EscapeTypedField(typed), QStringLiteral("K1")});
        // After escaping the address is plain ASCII, so toLatin1 loses nothing. MakeRequestUrl
        // must not escape the fields again: "a%2Cb" would become "a%252Cb", and a single decoding
        // would return "a%2Cb" instead of "a,b".
        const QByteArray raw = url.section(QStringLiteral("?str="), 1).toLatin1();
        QCOMPARE(DecodeRequestFields(raw), (QStringList{QStringLiteral("AB"), typed, QStringLiteral("K1")}));
        // A bare "#" would begin the fragment, which is not sent in an HTTP request, so the rest
        // of the field and the key after it would be lost.
        QVERIFY(!QUrl(url).hasFragment());
    }

    void requestUrlForm()
    {
        QCOMPARE(MakeRequestUrl(QStringLiteral("http://127.0.0.1:18360/dovetrail/"),
                                QStringLiteral("Login.asp"),
                                {QStringLiteral("ABC"), QStringLiteral("d41d"), QStringLiteral("K1L2")}),
                 QStringLiteral("http://127.0.0.1:18360/dovetrail/Login.asp?str=ABC,d41d,K1L2"));
    }

    void gbkText()
    {
        // The literal is in two parts because a hex escape takes every hex digit that follows, and
        // "A" is one.
        QCOMPARE(ToGbk(QStringLiteral("中A")), QByteArray("\xd6\xd0"
                                                          "A"));
        QCOMPARE(FromGbk(QByteArray("\xb9\xc9\xc6\xb1")), QStringLiteral("股票"));
        // The emoji is two UTF-16 units in a QString but becomes one "?", not two.
        QCOMPARE(ToGbk(QStringLiteral("a\U0001F600b")), QByteArray("a?b"));
        // ASCII passes as it is; a Latin-1 letter beyond it is GBK's own two bytes.
        const QByteArray ascii("{12345,1,20,678}\r\n\x01~", 21);
        // The text has 20 characters; length 21 also takes in the literal's closing zero byte, so
        // control characters and an embedded zero must survive both directions.
        QCOMPARE(FromGbk(ascii), QString::fromLatin1(ascii));
        QCOMPARE(ToGbk(QString::fromLatin1(ascii)), ascii);
        QCOMPARE(ToGbk(QStringLiteral("\u00e9")), QByteArray("\xa8\xa6"));
        QCOMPARE(FromGbk(QByteArray("\xa8\xa6")), QStringLiteral("\u00e9"));
        QCOMPARE(DecodeWithCharset("{1}", "GBK"), QStringLiteral("{1}"));
    }
};

QTEST_GUILESS_MAIN(ServiceProtocolTest)
#include "ServiceProtocolTest.moc"
