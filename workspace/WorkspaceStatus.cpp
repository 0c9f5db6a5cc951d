/*
 * Builds the texts that the workspace shows for counts, balances and incomplete runs, and lowers a
 * balance kept as text. Nothing here holds state; the callers put the results into the window.
 */
#include "workspace/WorkspaceStatus.h"

// Found 20 of 135 ends in "20/135"; without a total it ends in "20".
QString GroupCountText(int found, std::optional<int> total)
{
    QString text = QStringLiteral("以搜索群数量：") + QString::number(found);
    if (total)
        text += u'/' + QString::number(*total);
    return text;
}

QString MemberCountText(int found)
{
    return QStringLiteral("已搜索QQ成员数量：") + QString::number(found) + QStringLiteral("条数据");
}

QString GroupBalanceText(const QString& balance)
{
    return QStringLiteral("剩余群流量：") + balance;
}

QString MemberBalanceText(const QString& balance)
{
    return QStringLiteral("剩余成员流量：") + balance;
}

QString SearchInterruptedLabel()
{
    return QStringLiteral("状态：搜索中断");
}

QString SearchInterruptedNotice()
{
    return QStringLiteral("服务器无响应或回复无法识别，搜索已中断。已搜索到的群仍保留在列表中。");
}

QString ExtractionIncompleteLabel()
{
    return QStringLiteral("状态：提取不全");
}

QString ExtractionIncompleteNotice(int groupsMissed)
{
    return QStringLiteral(
               "有%1个群的成员未能获取（服务器无响应或回复无法识别），已获取的成员仍保留在列表中。")
        .arg(groupsMissed);
}

// Gives nothing when the balance is not a decimal number or the subtraction overflows, and callers
// then keep the old balance. There is no floor at zero: "10" less 25 gives "-15".
std::optional<QString> LowerBalance(const QString& balance, qint64 used)
{
    bool ok = false;
    const qint64 old = balance.toLongLong(&ok, 10);
    qint64 lowered = 0;
    if (!ok || __builtin_sub_overflow(old, used, &lowered))
        return std::nullopt;
    return QString::number(lowered);
}
