#pragma once

// The workspace window's job against a scripted service: the service's replies, the states of
// the buttons, and the program as the login leaves it.

#include "tests/gui/AppFixture.h"

#include "ui/Controls.h"
#include "workspace/StringGrid.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace WorkspaceJob {

using namespace Qt::StringLiterals;

inline const QString kGroupPage = QStringLiteral("getqun.asp");
inline const QString kMemberPage = QStringLiteral("getqq.asp");
inline const QString kNotice = QStringLiteral("提示");

// Field positions of a group page request.
enum GroupField
{
    User,
    Digest,
    Keywords,
    Scope,
    Category,
    SubCategory,
    Key,
    Offset
};

// A group number that tells the keywords and the row apart: "<keywords>-<index>", without the
// commas that would split a member record.
inline QString GroupNumber(QString keywords, int index)
{
    return QStringLiteral("%1-%2").arg(keywords.remove(u',')).arg(index);
}

// A service that holds `total` groups for any keywords, answering pages of records at the
// requested offset, `pageSize` at most.
inline ScriptedService::Reply GroupPages(int total, int pageSize)
{
    return [=](const QStringList& fields) {
        const int offset = fields.value(Offset).toInt();
        QString reply = QStringLiteral("{%1}").arg(total);
        for (int i = offset; i < std::min(total, offset + pageSize); ++i)
            reply +=
                QStringLiteral("{%1*fgf*名%2*fgf*简介%2}").arg(GroupNumber(fields.value(Keywords), i)).arg(i);
        return reply;
    };
}

// Three members for every group asked for: QQ numbers "<group>/<n>", sex "1", "2", "1".
inline ScriptedService::Reply Members()
{
    return [](const QStringList& fields) {
        QString reply;
        for (const QString& group : fields.mid(3))
            for (int n = 0; n < 3; ++n)
                reply += QStringLiteral("{%1/%2,%3,2%2,%1}").arg(group).arg(n).arg(n == 1 ? 2 : 1);
        return reply;
    };
}

struct Buttons
{
    QString search;
    bool searchEnabled;
    QString extract;
    bool extractEnabled;
    QString label;
};

inline bool operator==(const Buttons& a, const Buttons& b)
{
    return a.search == b.search && a.searchEnabled == b.searchEnabled && a.extract == b.extract &&
           a.extractEnabled == b.extractEnabled && a.label == b.label;
}

inline char* toString(const Buttons& b)
{
    return QTest::toString(QStringLiteral("%1 %2 | %3 %4 | %5")
                               .arg(b.search, b.searchEnabled ? u"on" : u"off", b.extract,
                                    b.extractEnabled ? u"on" : u"off", b.label));
}

inline Buttons Shown(TformMain& w)
{
    return {w.sBitBtn1->text(), w.sBitBtn1->isEnabled(), w.sBitBtn2->text(), w.sBitBtn2->isEnabled(),
            w.sLabel8->text()};
}

inline const Buttons kReady{u"搜索QQ群"_s, true, u"提取成员QQ号"_s, false, u"状态：准备就绪"_s};
inline const Buttons kSearching{u"停止"_s, true, u"提取成员QQ号"_s, false, u"状态：正在搜索"_s};
inline const Buttons kSearchStopping{u"搜索QQ群"_s, true, u"提取成员QQ号"_s, true, u"状态：正在停止"_s};
inline const Buttons kSearchFinished{u"搜索QQ群"_s, true, u"提取成员QQ号"_s, true, u"状态：搜索完成"_s};
inline const Buttons kExtracting{u"搜索QQ群"_s, true, u"停止"_s, true, u"状态：正在搜索"_s};
inline const Buttons kExtractionStopping{u"搜索QQ群"_s, true, u"提取QQ成员"_s, true, u"状态：正在停止"_s};
inline const Buttons kExtractionFinished{u"搜索QQ群"_s, true, u"提取QQ成员"_s, true, u"状态：搜索完成"_s};

// Picks an item of a category box as the user does from its list.
inline void Pick(QComboBox* box, const QString& text)
{
    const int index = box->findText(text, Qt::MatchExactly);
    QVERIFY2(index >= 0, qPrintable(text));
    box->setCurrentIndex(index);
    emit box->activated(index);
}

inline QStringList Items(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items.append(box->itemText(i));
    return items;
}

inline QStringList Column(const StringGrid* grid, int col)
{
    QStringList cells;
    for (int row = 1; row < grid->RowCount(); ++row)
        cells.append(grid->Cells(col, row));
    return cells;
}

// Members for every group asked for: `perGroup` of them, QQ numbers "<group>/<n>", ages 20 + n % 50.
inline ScriptedService::Reply ManyMembers(int perGroup)
{
    return [=](const QStringList& fields) {
        QString reply;
        for (const QString& group : fields.mid(3))
            for (int n = 0; n < perGroup; ++n)
                reply += QStringLiteral("{%1/%2,%3,%4,%1}").arg(group).arg(n).arg(1 + n % 2).arg(20 + n % 50);
        return reply;
    };
}

// Whether the grid is drawn again once the rows stop coming: while they pour in, redraws are
// paced, and a grid whose pacing never lets go stays frozen at its first page.
inline bool DrawnAgain(StringGrid* grid)
{
    int paints = 0;
    struct PaintCounter : QObject
    {
        int& count;
        explicit PaintCounter(int& c) : count(c) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                ++count;
            return false;
        }
    } counter(paints);
    grid->viewport()->installEventFilter(&counter);
    grid->viewport()->update();
    const bool drawn = QTest::qWaitFor([&] { return grid->updatesEnabled() && paints > 0; }, 10000);
    grid->viewport()->removeEventFilter(&counter);
    return drawn;
}

// The program as the login leaves it: the workspace shown for `demo` with these balances and sizes.
class JobRun : public AppRun
{
public:
    explicit JobRun(int pageSize = 2, int batchSize = 2)
    {
        if (!StartConnected())
            return;
        LoginRecord.userName = QStringLiteral("demo");
        LoginRecord.passwordDigest = QStringLiteral("0123456789abcdef0123456789abcdef");
        LoginRecord.groupBalance = QStringLiteral("100");
        LoginRecord.memberBalance = QStringLiteral("1000");
        LoginRecord.pageSize = pageSize;
        LoginRecord.batchSize = batchSize;
        workspace().show();
        workspace().sStatusBar1->SetPanelText(1, QStringLiteral("剩余群流量：100"));
        workspace().sStatusBar1->SetPanelText(2, QStringLiteral("剩余成员流量：1000"));
        ok = true;
    }
    ~JobRun()
    {
        service.Release(kGroupPage);
        service.Release(kMemberPage);
        WaitForWorkers();
    }

    TformMain& w() { return workspace(); }
    void Search(const QString& keywords, const QString& category = QStringLiteral("商业金融"))
    {
        Pick(w().sComboBox2, category);
        w().sEdit1->setText(keywords);
        QTest::mouseClick(w().sBitBtn1, Qt::LeftButton);
    }
    bool Idle() { return WaitForWorkers() && !w().SearchRunning() && !w().ExtractionRunning(); }

    bool ok = false;
};

} // namespace WorkspaceJob
