/*
 * Merges the text files of one folder into a single file the user picks. The path in sEdit1, typed
 * or chosen, is read when the merge button is clicked; the handler then lists the files, counts
 * their lines, asks for the target and writes it, ending early if there is no folder, no file or
 * no target. Panel 0 of the status bar shows the file count, panel 1 the line count.
 */
#include "tools/Tsjhb.h"

#include "tools/LineList.h"
#include "tools/TextFileMerge.h"
#include "ui/Controls.h"
#include "ui/Desktop.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TFormsjhb::TFormsjhb(QWidget* parent)
    : ToolWindow("Formsjhb", QStringLiteral("数据合并(免费)"), 420, 136, parent)
{
    sLabel1 = AddLabel("sLabel1", QStringLiteral("合并目录:"), 12, 16, 62);
    sEdit1 = AddEdit("sEdit1", QString(), 76, 16, 220);
    sButton1 = AddButton("sButton1", QStringLiteral("选择合并目录"), 304, 14, 104);
    sLabel2 = AddLabel("sLabel2", QStringLiteral("提示:请选择存放txt文本的目录"), 76, 44, 332);
    sButton2 = AddButton("sButton2", QStringLiteral("合并"), 224, 76, 88);
    sButton3 = AddButton("sButton3", QStringLiteral("离开"), 320, 76, 88);
    sStatusBar1 = AddStatusBar({160, 200}, {MergeFileCountText(0), MergedLineCountText(0)});
    connect(sButton1, &QPushButton::clicked, this, &TFormsjhb::sButton1Click);
    connect(sButton2, &QPushButton::clicked, this, &TFormsjhb::sButton2Click);
    connect(sButton3, &QPushButton::clicked, this, &TFormsjhb::sButton3Click);
}

void TFormsjhb::sButton1Click()
{
    ChooseFolderInto(sEdit1);
}

void TFormsjhb::sButton2Click()
{
    const QString folder = sEdit1->text();
    if (folder.isEmpty()) {
        Notice(QStringLiteral("请选择存放txt文本的目录！"));
        return;
    }
    QStringList files;
    qsizetype passedOver = 0;
    ListTextFiles(folder, files, &passedOver);
    // Set before the empty check, so a folder without text files shows a count of 0 rather than
    // that of an earlier run.
    sStatusBar1->SetPanelText(0, MergeFileCountText(files.size()));
    if (files.isEmpty()) {
        Notice(QStringLiteral("该目录没有要合并的txt文本文件！") + PassedOverText(passedOver));
        return;
    }
    // A ListFileError from counting or from writing ends up in the handler below. Panel 1 is set
    // only after the merge returns, so after a failure or a cancel it keeps its earlier total
    // while panel 0 already shows the new folder's count.
    try {
        // Counted before the save dialog, written after it: one input file is held at a time.
        const qint64 lines = CountMergedLines(files);
        const QString chosen = Desktop::Current().SaveFileName(this, QString(), TextFileFilter());
        // Cancelled: nothing was merged, so nothing is said to have been.
        if (chosen.isEmpty())
            return;
        MergeTextFiles(files, WithTxtExtension(chosen));
        sStatusBar1->SetPanelText(1, MergedLineCountText(lines));
        Notice(QStringLiteral("数据合并完成！") + PassedOverText(passedOver));
    } catch (const ListFileError& error) {
        Error(ListFileErrorMessage(error));
    }
}

void TFormsjhb::sButton3Click()
{
    close();
}
