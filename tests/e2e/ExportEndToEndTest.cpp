// The export against dovetrail-server on loopback, driven like a user: log in, search, extract,
// then export the groups and the members in every mode and format through the window's buttons.
// Text files are read back line by line; spreadsheets as LibreOffice opens them.

#include "app/MainLong.h"
#include "app/Startup.h"
#include "service/LoginRecord.h"
#include "service/WorkerThread.h"
#include "tests/support/ScriptedDesktop.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/SpreadsheetText.h"
#include "tests/support/TestEnvironment.h"
#include "workspace/StringGrid.h"
#include "workspace/Tmain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr int kWait = 120000;
const QString kDomain = u"例子.cn"_s;

// Cells in reading order, `width` to a sheet row, as the spreadsheet writers place them.
QList<QStringList> SheetRows(const QStringList& cells, int width)
{
    QList<QStringList> rows;
    for (qsizetype i = 0; i < cells.size(); i += width)
        rows.append(cells.mid(i, width));
    return rows;
}

// LibreOffice pads short rows with empty cells.
QList<QStringList> Trimmed(QList<QStringList> rows)
{
    for (QStringList& row : rows) {
        while (!row.isEmpty() && row.last().isEmpty())
            row.removeLast();
    }
    return rows;
}

} // namespace

class ExportEndToEndTest : public QObject
{
    Q_OBJECT

    TestEnvironment m_env;
    std::unique_ptr<ServerProcess> m_server;
    ScriptedDesktop m_desktop;
    ProgramWindows m_windows;
    TformMain* m_w = nullptr;

    QString Path(const QString& name) const { return m_env.Path(u"out/"_s + name); }

    // Exports with `button` in the format chosen; the file name as the dialog returns it.
    void Export(QPushButton* button, const QString& name, const QString& filter = QString())
    {
        const bool sheet = !name.endsWith(u".txt");
        (sheet ? m_w->sRadioButton1 : m_w->sRadioButton2)->setChecked(true);
        m_desktop.paths.enqueue(Path(name));
        if (!filter.isEmpty())
            m_desktop.filters.enqueue(filter);
        const qsizetype before = m_desktop.Messages().size();
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return m_desktop.Messages().size() > before; }, kWait));
        QCOMPARE(m_desktop.MessageTexts().last(), u"导出成功。"_s);
    }

    QList<QStringList> Rows(StringGrid* grid) const
    {
        QList<QStringList> rows;
        for (int row = 1; row < grid->RowCount(); ++row)
            rows.append(grid->Model().Row(row));
        return rows;
    }

private slots:
    void initTestCase()
    {
        PrepareApplication(*qApp);
        QVERIFY(QDir().mkpath(m_env.Path(u"out"_s)));
        m_server = std::make_unique<ServerProcess>(
            QStringLiteral(MIRROWBY_BIN_DIR), m_env.Path(u"service.sqlite"_s), m_env.Path(u"server.log"_s));
        QVERIFY2(m_server->Start({u"--demo-groups"_s, u"20000"_s}), qPrintable(m_server->Error()));
        m_env.SetServiceHost(u"127.0.0.1:%1"_s.arg(m_server->Port()));
        m_env.SetSetting(u"export/mail_domain"_s, kDomain);

        LoginRecord = TLoginRecord();
        QVERIFY(CreateWindows(m_windows));
        m_windows.MainForm->show();
        QVERIFY(QTest::qWaitFor([] { return WorkerThread::LiveCount() == 0; }, kWait));
        m_windows.MainForm->Tsname->setText(u"demo"_s);
        m_windows.MainForm->Tspass->setText(u"demo123"_s);
        QTest::mouseClick(m_windows.MainForm->sButton1, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !m_windows.MainForm->LoggingIn(); }, kWait));
        m_w = m_windows.formMain.get();
        QVERIFY(m_w->isVisible());

        // Search "股票" in 商业金融 (five pages for demo), untick every fourth group, extract.
        const int category = m_w->sComboBox2->findText(u"商业金融"_s);
        m_w->sComboBox2->setCurrentIndex(category);
        emit m_w->sComboBox2->activated(category);
        m_w->sEdit1->setText(u"股票"_s);
        QTest::mouseClick(m_w->sBitBtn1, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !m_w->SearchRunning(); }, kWait));
        QVERIFY(m_w->StringGrid1->RowCount() > 60);
        for (int row = 4; row < m_w->StringGrid1->RowCount(); row += 4)
            m_w->StringGrid1->SetCells(0, row, u"no"_s);
        QTest::mouseClick(m_w->sBitBtn2, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !m_w->ExtractionRunning(); }, kWait));
        QVERIFY(m_w->StringGrid2->RowCount() > 1000);
        m_desktop.Clear();
    }

    void cleanupTestCase()
    {
        QVERIFY(QTest::qWaitFor([] { return WorkerThread::LiveCount() == 0; }, kWait));
        m_windows.Clear();
        m_server->Stop();
    }

    void everyModeAndFormat()
    {
        TformMain& w = *m_w;
        const QList<QStringList> groups = Rows(w.StringGrid1);
        const QList<QStringList> members = Rows(w.StringGrid2);

        // Groups: number and introduction ticked. The text has number and introduction; the sheets
        // have the title row and exactly the ticked columns, each grid row on its sheet row.
        w.sCheckBox1->setChecked(true);
        w.sCheckBox2->setChecked(false);
        w.sCheckBox3->setChecked(true);
        Export(w.sButton1, u"groups.txt"_s);
        Export(w.sButton1, u"groups-xls.xls"_s);
        Export(w.sButton1, u"groups-xlsx"_s, u"*.xlsx"_s);
        QStringList groupLines;
        QList<QStringList> groupRows{{u"群号"_s, u"群简介"_s}};
        for (const QStringList& g : groups) {
            groupLines.append(g[2] + u"----"_s + g[4]);
            groupRows.append({g[2], g[4]});
        }
        groupRows = Trimmed(groupRows);
        while (!groupRows.isEmpty() && groupRows.last().isEmpty())
            groupRows.removeLast(); // empty rows at the end leave nothing in the sheet

        // Members: men aged 20 to 40, as numbers and as mail addresses.
        w.sComboBox4->setEditText(u"男"_s);
        w.sEdit2->setText(u"20"_s);
        w.sEdit3->setText(u"40"_s);
        QStringList numbers;
        for (const QStringList& m : members) {
            const int age = m[2].toInt();
            if (m[1] == u"男" && age >= 20 && age <= 40 && !m[0].isEmpty())
                numbers.append(m[0]);
        }
        QVERIFY(numbers.size() > 100);
        QStringList mails;
        for (const QString& n : numbers)
            mails.append(n + u'@' + kDomain);
        Export(w.sButton2, u"numbers.txt"_s);
        Export(w.sButton2, u"numbers-xls.xls"_s);
        Export(w.sButton2, u"numbers-xlsx.xlsx"_s);
        Export(w.sButton3, u"mails.txt"_s);
        Export(w.sButton3, u"mails-xls.xls"_s);
        Export(w.sButton3, u"mails-xlsx.xlsx"_s);

        QStringList lines;
        QVERIFY(ReadTextLines(Path(u"groups.txt"_s), lines));
        QCOMPARE(lines, groupLines);
        QVERIFY(ReadTextLines(Path(u"numbers.txt"_s), lines));
        QCOMPARE(lines, numbers);
        QVERIFY(ReadTextLines(Path(u"mails.txt"_s), lines));
        QCOMPARE(lines, mails);

        if (!HaveSoffice())
            QSKIP("LibreOffice (soffice) is not installed; scripts/setup.sh installs libreoffice-calc-nogui");
        QStringList sheets;
        for (const char* name : {"groups", "numbers", "mails"})
            for (const char* kind : {"xls", "xlsx"})
                sheets.append(Path(u"%1-%2.%2"_s.arg(QLatin1StringView(name), QLatin1StringView(kind))));
        const QString csv = m_env.Path(u"csv"_s);
        const QString error = ConvertToCsv(sheets, csv);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(Trimmed(ReadCsvFor(sheets[i], csv)), groupRows);
            QCOMPARE(Trimmed(ReadCsvFor(sheets[2 + i], csv)), SheetRows(numbers, 1));
            QCOMPARE(Trimmed(ReadCsvFor(sheets[4 + i], csv)), SheetRows(mails, 1));
        }
    }
};

QTEST_MAIN(ExportEndToEndTest)
#include "ExportEndToEndTest.moc"
