// The workspace and its results journal: opening it after the login, putting an earlier run's
// rows back, and saying when the results are not being kept.

#include "service/Application.h"
#include "service/Settings.h"
#include "ui/Controls.h"
#include "ui/Desktop.h"
#include "workspace/ResultsJournal.h"
#include "workspace/StringGrid.h"
#include "workspace/Tmain.h"
#include "workspace/WorkspaceStatus.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

const QString kNotice = QStringLiteral("提示");

QString RestoreQuestion(const JournalSummary& summary)
{
    return QStringLiteral("上次的结果还在：%1个群，%2个成员（%3）。是否恢复到列表中？")
        .arg(summary.groups)
        .arg(summary.members)
        .arg(summary.saved.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

} // namespace

void TformMain::OpenResultsJournal(const QString& account)
{
    m_journal = Settings::KeepResults()
                    ? ResultsJournal::Open(ResultsJournal::FilePath(Application::DataFolder()), account)
                    : ResultsJournal::Off();
    // The moved-aside name and the problem are taken only after the summary is asked for, so
    // whatever opening or summarising the journal turned up is reported before the restore
    // question.
    std::optional<JournalSummary> summary = m_journal->Summary();
    SayJournalMovedAside();
    // Shown directly rather than through SayJournalProblem: no worker step is waiting here, and
    // the warning has to come before the question.
    const QString problem = m_journal->TakeProblem();
    if (!problem.isEmpty())
        Desktop::Current().Message(this, problem, kNotice, Desktop::Icon::Warning);
    if (!summary)
        return;
    const Desktop::Answer answer = Desktop::Current().Message(
        this, RestoreQuestion(*summary), kNotice, Desktop::Icon::Question, Desktop::Buttons::YesNo);
    // Anything but Yes empties the journal, so the same rows are not offered again.
    if (answer != Desktop::Answer::Yes) {
        m_journal->Discard();
        return;
    }
    // Reading can still fail after a good summary; the grids then stay as they are and only a
    // moved-aside file is reported.
    std::optional<JournalContents> contents = m_journal->Read();
    if (contents)
        RestoreResults(std::move(*contents));
    else
        SayJournalMovedAside();
    SayJournalProblem();
}

void TformMain::RestoreResults(JournalContents&& contents)
{
    // Both counts are taken before the lists are moved into the grids; afterwards the sizes could
    // not be relied on.
    const int groups = static_cast<int>(contents.groups.size());
    const int members = static_cast<int>(contents.members.size());
    StringGrid1->SetRowCount(contents.groupRowCount);
    StringGrid1->AppendRows(1, std::move(contents.groups));
    // The recorded row count can exceed the rows kept. With 30 groups and a row count of 51, data
    // fills rows 1 to 30, column 0 of rows 31 to 50 gets the blank tick, and nextGroupRow becomes
    // 31.
    if (!contents.blankTick.isEmpty())
        StringGrid1->FillColumn(0, groups + 1, StringGrid1->RowCount() - 1, contents.blankTick);
    nextGroupRow = groups + 1;
    StringGrid2->SetRowCount(contents.memberRowCount);
    StringGrid2->AppendRows(1, std::move(contents.members));
    nextMemberRow = members + 1;
    // With no groups the panel and the extraction button keep their state. A journal without a
    // recorded count text gets one built without a total.
    if (groups > 0) {
        sStatusBar1->SetPanelText(3, contents.groupCountText.isEmpty() ? GroupCountText(groups, std::nullopt)
                                                                       : contents.groupCountText);
        // The restored groups can be extracted as after a search.
        sBitBtn2->setEnabled(true);
    }
    if (members > 0)
        sStatusBar1->SetPanelText(4, MemberCountText(members));
}

void TformMain::SayJournalMovedAside()
{
    const QString movedAside = m_journal->TakeMovedAside();
    if (!movedAside.isEmpty())
        Desktop::Current().Message(this,
                                   QStringLiteral("上次的结果记录已损坏，无法恢复，已另存为：") +
                                       QDir::toNativeSeparators(movedAside),
                                   kNotice, Desktop::Icon::Warning);
}

// Worker steps call this after each write, so the usual case is an empty problem and a quick
// return. The deferred lambda holds its own copy of the text, and the timer drops it if the window
// is destroyed first.
void TformMain::SayJournalProblem()
{
    const QString problem = m_journal->TakeProblem();
    if (problem.isEmpty())
        return;
    sLabel8->setText(QStringLiteral("状态：结果未保存"));
    // A message waits for the user; the worker whose step found the problem goes on meanwhile.
    QTimer::singleShot(0, this, [this, problem] {
        Desktop::Current().Message(this, problem, kNotice, Desktop::Icon::Warning);
    });
}
