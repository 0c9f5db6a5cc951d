// The workspace window's export buttons: the save dialog, the copy of what the export needs,
// and the completion message of its worker.

#include "export/ExportJob.h"
#include "export/ExportOutcome.h"
#include "export/FileNames.h"
#include "export/TADOThread_daochu.h"
#include "service/Settings.h"
#include "ui/Desktop.h"
#include "workspace/StringGrid.h"
#include "workspace/Tmain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>

namespace {

const QString kXlsFilter = QStringLiteral("*.xls");
const QString kXlsxFilter = QStringLiteral("*.xlsx");
const QString kTextFilter = QStringLiteral("*.txt");

// Shows an export's completion message over the window that started it.
class ExportMessages final : public ExportReport
{
public:
    explicit ExportMessages(TformMain* window) : m_window(window) {}

    bool MayReplace(const QStringList& existing) override
    {
        return Desktop::Current().Message(m_window, ReplaceQuestionText(existing), QStringLiteral("提示"),
                                          Desktop::Icon::Question,
                                          Desktop::Buttons::YesNo) == Desktop::Answer::Yes;
    }
    void ExportEnded(const QString& message) override
    {
        Desktop::Current().Message(m_window, message, QStringLiteral("提示"), Desktop::Icon::None);
    }

private:
    QPointer<TformMain> m_window;
};

} // namespace

void TformMain::sButton1Click()
{
    StartExport(ExportMode::Groups);
}

void TformMain::sButton2Click()
{
    StartExport(ExportMode::Numbers);
}

void TformMain::sButton3Click()
{
    StartExport(ExportMode::Mails);
}

void TformMain::StartExport(ExportMode mode)
{
    // The dialog does not ask about replacing the name typed: the export asks about the files it
    // will write, once the extension is in place.
    ExportJob job;
    QString chosen;
    if (sRadioButton1->isChecked()) {
        // The spreadsheet also comes as .xlsx, offered after the .xls that the format is named for.
        const QString path = Desktop::Current().SaveFileNameAndFilter(
            this, QString(), kXlsFilter + QStringLiteral(";;") + kXlsxFilter, chosen);
        if (path.isEmpty())
            return;
        job.format = SpreadsheetFormatFor(path, chosen);
        job.path = ReplaceExtension(path, job.format == ExportFormat::Xlsx ? QStringLiteral(".xlsx")
                                                                           : QStringLiteral(".xls"));
    } else {
        const QString path = Desktop::Current().SaveFileNameAndFilter(this, QString(), kTextFilter, chosen);
        if (path.isEmpty())
            return;
        job.format = ExportFormat::Text;
        job.path = ReplaceExtension(path, QStringLiteral(".txt"));
    }
    job.mode = mode;
    job.groupNumber = sCheckBox1->isChecked();
    job.groupName = sCheckBox2->isChecked();
    job.groupIntroduction = sCheckBox3->isChecked();
    job.filter = {sComboBox4->currentText(), sEdit2->text(), sEdit3->text()};
    job.mailDomain = Settings::MailDomain();
    const ExportColumns columns = ColumnsFor(mode);
    job.grid =
        (mode == ExportMode::Groups ? StringGrid1 : StringGrid2)->Snapshot(columns.first, columns.count);
    new TADOThread_daochu(std::move(job), std::make_unique<ExportMessages>(this), this);
}
