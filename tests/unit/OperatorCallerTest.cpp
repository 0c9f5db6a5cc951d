// Who may read the server's operator pages (/metrics, /healthz): the machine itself only.

#include "server/metrics/OperatorCaller.h"

#include <QTest>

class TestOperatorCaller : public QObject
{
    Q_OBJECT

private slots:
    void admitsLoopbackOnly_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("admitted");
        QTest::newRow("127.0.0.1") << QStringLiteral("127.0.0.1") << true;
        QTest::newRow("elsewhere on 127/8") << QStringLiteral("127.8.9.10") << true;
        QTest::newRow("::1") << QStringLiteral("::1") << true;
        QTest::newRow("127.0.0.1 mapped into IPv6") << QStringLiteral("::ffff:127.0.0.1") << true;
        QTest::newRow("private network") << QStringLiteral("10.0.0.1") << false;
        QTest::newRow("private network mapped into IPv6") << QStringLiteral("::ffff:10.0.0.1") << false;
        QTest::newRow("public") << QStringLiteral("203.0.113.7") << false;
        QTest::newRow("link-local IPv6") << QStringLiteral("fe80::1") << false;
        QTest::newRow("any") << QStringLiteral("0.0.0.0") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("not an address") << QStringLiteral("localhost") << false;
    }
    void admitsLoopbackOnly()
    {
        QFETCH(QString, address);
        QFETCH(bool, admitted);
        HttpRequest request;
        request.remoteAddress = address.toStdString();
        QCOMPARE(IsOperatorCaller(request), admitted);
    }
};

QTEST_GUILESS_MAIN(TestOperatorCaller)
#include "OperatorCallerTest.moc"
