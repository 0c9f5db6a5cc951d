// The workspace window's main job: the category boxes, the search and extraction buttons and the
// steps that their workers run on the UI thread.

#include "service/Application.h"
#include "service/LoginRecord.h"
#include "service/Settings.h"
#include "ui/Controls.h"
#include "ui/Desktop.h"
#include "workspace/GroupCategories.h"
#include "workspace/GroupSearchLoop.h"
#include "workspace/MemberExtractionLoop.h"
#include "workspace/ResultsJournal.h"
#include "workspace/StringGrid.h"
#include "workspace/TADOThread_getqq.h"
#include "workspace/TADOThread_qun.h"
#include "workspace/Tmain.h"
#include "workspace/WorkspaceStatus.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace {

const QString kStop = QStringLiteral("停止");
const QString kNotice = QStringLiteral("提示");

// The bar shows `position` within 0 .. `maximum`; a position past the end shows it full.
void SetProgress(MarqueeProgressBar* bar, int maximum, int position)
{
    bar->SetMarquee(false);
    bar->setRange(0, std::max(maximum, 0));
    bar->setValue(std::clamp(position, 0, bar->maximum()));
}

// Pages and batches can arrive far more often than a screen can show them, and drawing a grid
// costs more than writing a page into it. While rows pour in, a grid is redrawn at most once per
// this many milliseconds, so the worker is not held up by drawing that nobody can see.
constexpr int kGridRedrawMs = 40;

void PaceRedraws(StringGrid* grid)
{
    if (!grid->updatesEnabled())
        return; // a redraw is already due
    grid->setUpdatesEnabled(false);
    QTimer::singleShot(kGridRedrawMs, grid, [grid] { grid->setUpdatesEnabled(true); });
}

// Only ticked rows lead to requests, and the last batch goes out at the last row walked either
// way, so the ticked rows alone ask for the same batches in the same order.
QList<GroupGridRow> TickedGroupRows(const StringGrid& groups)
{
    QList<GroupGridRow> rows;
    const int last = groups.RowCount() - 1;
    for (int row = 1; row <= last; ++row) {
        QString tick = groups.Cells(0, row);
        if (tick == kTicked)
            rows.append({std::move(tick), groups.Cells(2, row)});
    }
    return rows;
}

} // namespace

void TformMain::sComboBox2Change()
{
    const std::optional<CategoryChoice> choice =
        ChooseCategory(Application::CategoryFilePath(), sComboBox2->currentText(), categoryCode);
    if (!choice)
        return;
    sComboBox3->setEditText(QString());
    categoryCode = choice->categoryCode;
    if (choice->showAnyCategoryNotice)
        Desktop::Current().Message(this, AnyCategoryNotice(), kNotice, Desktop::Icon::None);
    sComboBox3->clear();
    sComboBox3->addItems(choice->subCategoryNames);
    sComboBox3->setCurrentIndex(choice->subCategoryNames.isEmpty() ? -1 : 0);
    subCategoryId = choice->subCategoryId;
}

void TformMain::sComboBox3Change()
{
    subCategoryId = SubCategoryId(Application::CategoryFilePath(), categoryCode, sComboBox3->currentText());
}

void TformMain::sBitBtn1Click()
{
    if (sBitBtn1->text() == kStop) {
        searchStopFlag->store(true);
        SetWorkState(WorkState::SearchStopping);
        return;
    }
    if (categoryCode.isEmpty() || subCategoryId.isEmpty()) {
        Desktop::Current().Message(this, QStringLiteral("请选择群分类,在尝试搜索。"), kNotice,
                                   Desktop::Icon::None);
        return;
    }
    if (sEdit1->text().isEmpty()) {
        Desktop::Current().Message(this, QStringLiteral("请输入要搜索的关键字！"), kNotice,
                                   Desktop::Icon::None);
        return;
    }
    // A stopped search that still waits for its last reply keeps its own flag set and is no
    // longer current: its late page cannot land among the new search's rows.
    searchStopFlag->store(true);
    SetProgress(sProgressBar1, sProgressBar1->maximum(), 0);
    StringGrid1->ClearDataRows();
    const GroupSearchQuery query =
        NewGroupSearchQuery(Settings::ServiceBaseUrl(), LoginRecord.userName, LoginRecord.passwordDigest,
                            sEdit1->text(), sComboBox1->currentIndex(), categoryCode, subCategoryId);
    SetWorkState(WorkState::Searching);
    searchStopFlag = std::make_shared<std::atomic<bool>>(false);
    nextGroupRow = 1;
    sStatusBar1->SetPanelText(3, GroupCountText(0, 0));
    m_searchRun = ++m_lastRun;
    // The grid shows page size - 1 empty rows until the first page arrives.
    StringGrid1->SetRowCount(LoginRecord.pageSize);
    m_journal->NewSearch(m_searchRun, query.keywords, categoryCode, subCategoryId, StringGrid1->RowCount());
    new TADOThread_qun(query, LoginRecord.pageSize, searchStopFlag, m_searchRun, *this, this, m_journal);
}

void TformMain::sBitBtn2Click()
{
    if (sBitBtn2->text() == kStop) {
        extractionStopFlag->store(true);
        SetWorkState(WorkState::ExtractionStopping);
        sProgressBar1->SetMarquee(false);
        return;
    }
    if (StringGrid1->Cells(2, 1).isEmpty()) {
        Desktop::Current().Message(this, QStringLiteral("您还未搜索QQ群，请搜索后，在尝试提取QQ成员"),
                                   kNotice, Desktop::Icon::None);
        return;
    }
    // The extraction reads the group grid as it is now; a stopped search that has yet to write
    // its last page is no longer current, so no rows appear that were not asked for. Its end
    // step still lowers the balance by what it wrote.
    if (m_searchRun != 0) {
        searchStopFlag->store(true);
        m_searchRun = 0;
        m_journal->KeepGroupRows(nextGroupRow);
    }
    extractionStopFlag->store(true);
    StringGrid2->ClearDataRows();
    SetProgress(sProgressBar1, sProgressBar1->maximum(), 0);
    const MemberQuery query =
        NewMemberQuery(Settings::ServiceBaseUrl(), LoginRecord.userName, LoginRecord.passwordDigest);
    SetWorkState(WorkState::Extracting);
    extractionStopFlag = std::make_shared<std::atomic<bool>>(false);
    nextMemberRow = 1;
    sStatusBar1->SetPanelText(4, MemberCountText(0));
    sProgressBar1->SetMarquee(true);
    m_extractionRun = ++m_lastRun;
    // The rows are copied now, so changes to the group grid during the extraction do not reach it.
    const QList<GroupGridRow> rows = TickedGroupRows(*StringGrid1);
    // The grid shows 999 empty rows until the first batch has been answered.
    StringGrid2->SetRowCount(1000);
    m_journal->NewExtraction(m_extractionRun, StringGrid2->RowCount());
    new TADOThread_getqq(query, rows, LoginRecord.batchSize, extractionStopFlag, m_extractionRun, *this, this,
                         m_journal);
}

void TformMain::ShowGroupCount(quint64 run, const QString& text)
{
    if (run == m_searchRun)
        sStatusBar1->SetPanelText(3, text);
}

bool TformMain::WriteGroupPage(quint64 run, GroupPageStep&& step)
{
    if (run != m_searchRun)
        return false;
    StringGrid1->AppendRows(step.firstRow, std::move(step.rows));
    StringGrid1->SetRowCount(step.rowCount);
    PaceRedraws(StringGrid1);
    nextGroupRow = step.rowCount;
    // On the last page the row number passes the total: the bar then shows full.
    SetProgress(sProgressBar1, step.progressMaximum, step.progressPosition);
    sStatusBar1->SetPanelText(3, step.countText);
    SayJournalProblem();
    return true;
}

void TformMain::ShowSearchNotice(quint64 run, const QString& text)
{
    if (run == m_searchRun)
        Desktop::Current().Message(this, text, kNotice, Desktop::Icon::None);
}

void TformMain::SearchEnded(quint64 run, int groupsWritten, bool interrupted)
{
    if (const std::optional<QString> balance = LowerBalance(LoginRecord.groupBalance, groupsWritten)) {
        LoginRecord.groupBalance = *balance;
        sStatusBar1->SetPanelText(1, GroupBalanceText(*balance));
    }
    SayJournalProblem();
    if (run != m_searchRun)
        return;
    m_searchRun = 0;
    SetWorkState(WorkState::SearchFinished);
    SetProgress(sProgressBar1, nextGroupRow, nextGroupRow);
    if (interrupted) {
        sLabel8->setText(SearchInterruptedLabel());
        Desktop::Current().Message(this, SearchInterruptedNotice(), kNotice, Desktop::Icon::None);
    }
}

bool TformMain::WriteMemberBatch(quint64 run, MemberBatchStep&& step)
{
    if (run != m_extractionRun)
        return false;
    StringGrid2->AppendRows(step.firstRow, std::move(step.rows));
    StringGrid2->SetRowCount(step.rowCount);
    PaceRedraws(StringGrid2);
    nextMemberRow = step.rowCount;
    sStatusBar1->SetPanelText(4, step.countText);
    SayJournalProblem();
    return true;
}

void TformMain::ShowExtractionNotice(quint64 run, const QString& text)
{
    if (run == m_extractionRun)
        Desktop::Current().Message(this, text, kNotice, Desktop::Icon::None);
}

void TformMain::ExtractionEnded(quint64 run, int membersWritten, int groupsMissed)
{
    if (const std::optional<QString> balance = LowerBalance(LoginRecord.memberBalance, membersWritten)) {
        LoginRecord.memberBalance = *balance;
        sStatusBar1->SetPanelText(2, MemberBalanceText(*balance));
    }
    SayJournalProblem();
    if (run != m_extractionRun)
        return;
    m_extractionRun = 0;
    SetWorkState(WorkState::ExtractionFinished);
    sStatusBar1->SetPanelText(4, MemberCountText(nextMemberRow - 1));
    SetProgress(sProgressBar1, 100, 100);
    // Members are extracted only after a search: a search started during the extraction keeps
    // the button disabled until it ends or is stopped.
    if (m_searchRun != 0 && !searchStopFlag->load())
        sBitBtn2->setEnabled(false);
    if (groupsMissed > 0) {
        sLabel8->setText(ExtractionIncompleteLabel());
        Desktop::Current().Message(this, ExtractionIncompleteNotice(groupsMissed), kNotice,
                                   Desktop::Icon::None);
    }
}
