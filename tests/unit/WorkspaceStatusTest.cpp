/*
 * Pins down how a balance held as text is lowered by an amount used, and the exact wording of the
 * panel texts. Qt Test runs lowerBalance once for each row of lowerBalance_data, while panelTexts
 * compares fixed strings directly.
 */
#include "workspace/WorkspaceStatus.h"

#include <QTest>

class WorkspaceStatusTest : public QObject
{
    Q_OBJECT

private slots:
    void lowerBalance_data()
    {
        QTest::addColumn<QString>("balance");
        QTest::addColumn<qint64>("used");
        QTest::addColumn<QString>("lowered"); // "-" when the balance is not a whole number
        QTest::newRow("37 groups") << QStringLiteral("1000") << qint64(37) << QStringLiteral("963");
        QTest::newRow("480 members") << QStringLiteral("5000") << qint64(480) << QStringLiteral("4520");
        QTest::newRow("nothing found") << QStringLiteral("12") << qint64(0) << QStringLiteral("12");
        // The result may go below zero: 10 - 37 gives -27, with no clamping at 0.
        QTest::newRow("more than the balance") << QStringLiteral("10") << qint64(37) << QStringLiteral("-27");
        QTest::newRow("beyond 32 bits")
            << QStringLiteral("5000000000") << qint64(1) << QStringLiteral("4999999999");
        QTest::newRow("not a number") << QStringLiteral("abc") << qint64(5) << QStringLiteral("-");
        QTest::newRow("empty") << QString() << qint64(5) << QStringLiteral("-");
        QTest::newRow("fraction") << QStringLiteral("12.5") << qint64(1) << QStringLiteral("-");
        // The balance is the smallest qint64, so taking 1 away has no 64-bit result and must give
        // no value rather than wrap around.
        QTest::newRow("would overflow")
            << QStringLiteral("-9223372036854775808") << qint64(1) << QStringLiteral("-");
    }
    void lowerBalance()
    {
        QFETCH(QString, balance);
        QFETCH(qint64, used);
        QFETCH(QString, lowered);
        // No value becomes "-", which is not a number, so one text column covers both outcomes.
        QCOMPARE(LowerBalance(balance, used).value_or(QStringLiteral("-")), lowered);
    }

    void panelTexts()
    {
        QCOMPARE(GroupCountText(37, 250), QStringLiteral("以搜索群数量：37/250"));
        // Without the second number the slash goes too.
        QCOMPARE(GroupCountText(37, std::nullopt), QStringLiteral("以搜索群数量：37"));
        QCOMPARE(MemberCountText(0), QStringLiteral("已搜索QQ成员数量：0条数据"));
        QCOMPARE(GroupBalanceText(QStringLiteral("963")), QStringLiteral("剩余群流量：963"));
        QCOMPARE(MemberBalanceText(QStringLiteral("4520")), QStringLiteral("剩余成员流量：4520"));
    }
};

QTEST_GUILESS_MAIN(WorkspaceStatusTest)
#include "WorkspaceStatusTest.moc"
