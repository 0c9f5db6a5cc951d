// Who may read the server's operator pages (/metrics, /healthz): the machine itself, and a trusted
// balancer speaking for itself.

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

    // Through a trusted balancer: the balancer's own checks name no client and are admitted;
    // a client it names is judged by that client's address.
    void admitsATrustedBalancerItself()
    {
        HttpRequest request;
        request.throughProxy = true;
        request.peerAddress = "10.0.0.5";
        request.remoteAddress = "10.0.0.5";
        QVERIFY(IsOperatorCaller(request));
        request.remoteAddress = "203.0.113.7";
        QVERIFY(!IsOperatorCaller(request));
        request.remoteAddress = "127.0.0.1";
        QVERIFY(IsOperatorCaller(request));
        request.throughProxy = false;
        request.remoteAddress = "10.0.0.5";
        QVERIFY(!IsOperatorCaller(request));
    }
};

QTEST_GUILESS_MAIN(TestOperatorCaller)
#include "OperatorCallerTest.moc"
