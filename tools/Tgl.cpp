/*
 * Builds the duplicate filter window and starts the filter on a worker thread. The thread talks
 * back through Report, which asks for the output file and shows how the run ended. The filter
 * button is off from the start of a run until Ended, so the two sides never have two runs to keep
 * apart.
 */
#include "tools/Tgl.h"

#include "tools/DuplicateFilter.h"
#include "tools/DuplicateFilterThread.h"
#include "ui/Controls.h"
#include "ui/Desktop.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// The window's side of a running filter; called on the UI thread while the window exists.
class TFormgl::Report final : public DuplicateFilterReport
{
public:
    // Holds a plain pointer, so the report does not keep the window alive.
    explicit Report(TFormgl* window) : m_window(window) {}

    QString ChooseOutputFile() override
    {
        return Desktop::Current().SaveFileName(m_window, QString(), TextFileFilter());
    }
    void Ended(End end, const FilterResult& result, const QString& failure) override
    {
        // Done before the switch, so that every ending, a cancelled one too, allows a new run, and
        // before Notice shows its message.
        m_window->sButton2->setEnabled(true);
        switch (end) {
        case End::Written:
            m_window->sStatusBar1->SetPanelText(0, FilterStatusText(result));
            m_window->Notice(QStringLiteral("过滤重复完成"));
            break;
        case End::Failed:
            // An empty `failure` means there is no specific text, and the general one is shown.
            // The status panel keeps its earlier numbers.
            m_window->Notice(failure.isEmpty() ? FilterErrorText() : failure);
            break;
        case End::Cancelled:
            break;
        }
    }

private:
    TFormgl* m_window;
};

TFormgl::TFormgl(QWidget* parent) : ToolWindow("Formgl", QStringLiteral("过滤重复(免费)"), 460, 110, parent)
{
    sLabel1 = AddLabel("sLabel1", QStringLiteral("过滤文件："), 12, 16, 72);
    sEdit1 = AddEdit("sEdit1", QString(), 86, 16, 290);
    sButton1 = AddButton("sButton1", QStringLiteral("选择"), 384, 14, 64);
    sButton2 = AddButton("sButton2", QStringLiteral("过滤"), 264, 52, 88);
    sButton3 = AddButton("sButton3", QStringLiteral("离开"), 360, 52, 88);
    sStatusBar1 = AddStatusBar({460}, {QStringLiteral("待过滤数据：0条，成功删除重复数据：0条")});
    connect(sButton1, &QPushButton::clicked, this, &TFormgl::sButton1Click);
    connect(sButton2, &QPushButton::clicked, this, &TFormgl::sButton2Click);
    connect(sButton3, &QPushButton::clicked, this, &TFormgl::sButton3Click);
}

void TFormgl::sButton1Click()
{
    ChooseTextFileInto(sEdit1);
}

void TFormgl::sButton2Click()
{
    // Read once here; editing the field during a run does not affect it.
    const QString source = sEdit1->text();
    if (!QFileInfo(source).isFile()) {
        Notice(QStringLiteral("要过滤的文件不存在!"));
        return;
    }
    // One filter at a time: the button comes back when the run has ended.
    sButton2->setEnabled(false);
    new DuplicateFilterThread(source, std::make_shared<Report>(this), this);
}

void TFormgl::sButton3Click()
{
    close();
}
