/*
 * Builds the split window and runs the split from its button. The click handler checks source,
 * folder and size in that order, stops at the first problem with a message, and only then calls
 * SplitListFile. The split runs inside the handler, so the result is complete when the status
 * panel is filled.
 */
#include "tools/Tcf.h"

#include "tools/LineList.h"
#include "tools/ListSplit.h"
#include "ui/Controls.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TFormcf::TFormcf(QWidget* parent) : ToolWindow("Formcf", QStringLiteral("数据拆分(免费)"), 500, 180, parent)
{
    sLabel1 = AddLabel("sLabel1", QStringLiteral("拆分文件："), 12, 16, 72);
    sEdit1 = AddEdit("sEdit1", QString(), 86, 16, 330);
    sButton1 = AddButton("sButton1", QStringLiteral("选择"), 424, 14, 64);
    sLabel4 = AddLabel("sLabel4", QStringLiteral("保存目录:"), 12, 48, 72);
    sEdit3 = AddEdit("sEdit3", QString(), 86, 48, 330);
    sButton4 = AddButton("sButton4", QStringLiteral("选择"), 424, 46, 64);
    sLabel2 = AddLabel("sLabel2", QStringLiteral("拆分数量(每个文件保存N条数据)："), 12, 80, 206);
    sEdit2 = AddEdit("sEdit2", QStringLiteral("10000"), 220, 80, 90);
    sLabel3 = AddLabel("sLabel3", QStringLiteral("条数据"), 316, 80, 50);
    sButton2 = AddButton("sButton2", QStringLiteral("拆分"), 304, 118, 88);
    sButton3 = AddButton("sButton3", QStringLiteral("离开"), 400, 118, 88);
    // Starts with zeros in the same text that a finished split fills in, so the panel has one
    // format.
    sStatusBar1 = AddStatusBar({500}, {SplitStatusText(0, QStringLiteral("0"), 0)});
    connect(sButton1, &QPushButton::clicked, this, &TFormcf::sButton1Click);
    connect(sButton4, &QPushButton::clicked, this, &TFormcf::sButton4Click);
    connect(sButton2, &QPushButton::clicked, this, &TFormcf::sButton2Click);
    connect(sButton3, &QPushButton::clicked, this, &TFormcf::sButton3Click);
}

void TFormcf::sButton1Click()
{
    ChooseTextFileInto(sEdit1);
}

void TFormcf::sButton4Click()
{
    ChooseFolderInto(sEdit3);
}

void TFormcf::sButton2Click()
{
    const QString source = sEdit1->text();
    const QString folder = sEdit3->text();
    const QString typedSize = sEdit2->text();
    // isFile is also false for an empty field or a folder, so both end up at this message.
    if (!QFileInfo(source).isFile()) {
        Notice(QStringLiteral("要拆分的文件不存在，请选择要拆分的文件！"));
        return;
    }
    if (!QFileInfo(folder).isDir()) {
        Notice(QStringLiteral("保存拆分文件的目录不存在，请选择保存目录！"));
        return;
    }
    // Checked before the source is read: a long file is not read for nothing.
    const std::optional<qint32> size = ParseSplitSize(typedSize);
    // An empty optional means the text gave no number; a number below 1 is refused as well. Both
    // go to SplitSizeProblemText, which gets the parsed value to tell them apart.
    if (!size || *size <= 0) {
        Error(SplitSizeProblemText(typedSize, size));
        return;
    }
    SplitResult result;
    try {
        result = SplitListFile(source, *size, folder);
    } catch (const ListFileError& error) {
        // Returns before the panel is updated, so it keeps the numbers of the last split that
        // succeeded.
        Error(ListFileErrorMessage(error));
        return;
    }
    // Shows the size as it was typed, not the parsed number.
    sStatusBar1->SetPanelText(0, SplitStatusText(result.lines, typedSize, result.files));
    Notice(QStringLiteral("数据拆分完成！"));
}

void TFormcf::sButton3Click()
{
    close();
}
