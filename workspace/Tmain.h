#pragma once

#include "workspace/TADOThread_getqq.h"
#include "workspace/TADOThread_qun.h"

#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>

class MarqueeProgressBar;
class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class StatusPanels;
class StringGrid;
class ResultsJournal;
struct JournalContents;
enum class ExportMode;

// The workspace: keywords and category, the group grid and the member grid, the search and
// extraction buttons, the export options, the status bar and the menu. Created hidden at start,
// shown by the login window after a successful login; closing it ends the program.
class TformMain : public QMainWindow, public SearchSteps, public ExtractionSteps
{
    Q_OBJECT

public:
    explicit TformMain(QWidget* parent = nullptr);
    ~TformMain() override;

    // The states of the two action buttons and the status label.
    enum class WorkState
    {
        Ready,
        Searching,
        SearchStopping,
        SearchFinished,
        Extracting,
        ExtractionStopping,
        ExtractionFinished
    };
    void SetWorkState(WorkState state);

    // The login window, closed (which ends the program) when this window is closed.
    void SetLoginWindow(QWidget* loginWindow) { m_loginWindow = loginWindow; }
    // The windows the menu shows; one that is not there yet leaves its entry without effect.
    struct ToolWindows
    {
        QPointer<QWidget> onlineCheck;  // TFormqqjz
        QPointer<QWidget> merge;        // TFormsjhb
        QPointer<QWidget> split;        // TFormcf
        QPointer<QWidget> filter;       // TFormgl
        QPointer<QWidget> introduction; // TFormRjjs
    };
    void SetToolWindows(const ToolWindows& windows) { m_tools = windows; }

    // Window-wide state shared with the search and extraction workers.
    QString categoryCode;
    QString subCategoryId;
    // Every search and extraction gets its own stop flag: a stopped worker that is still waiting
    // for its last reply keeps seeing its flag set after the next one starts.
    std::shared_ptr<std::atomic<bool>> searchStopFlag = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> extractionStopFlag = std::make_shared<std::atomic<bool>>(false);
    qint32 nextGroupRow = 1;
    qint32 nextMemberRow = 1;
    QPixmap tickedImage;
    QPixmap untickedImage;

    // Controls, named as in the window layout.
    QFrame* HeaderControl1;
    QGroupBox* sGroupBox1;
    QLabel* sLabel1;
    QLineEdit* sEdit1;
    QComboBox* sComboBox1;
    QLabel* sLabel2;
    QComboBox* sComboBox2;
    QComboBox* sComboBox3;
    QLabel* sLabel7;
    QPushButton* sBitBtn1;
    QPushButton* sBitBtn2;
    QLabel* sLabel8;
    MarqueeProgressBar* sProgressBar1;
    StringGrid* StringGrid1;
    StringGrid* StringGrid2;
    QGroupBox* sGroupBox2;
    QPushButton* sButton7;
    QPushButton* sButton4;
    QPushButton* sButton8;
    QRadioButton* sRadioButton2;
    QRadioButton* sRadioButton1;
    QLabel* sLabel6;
    QGroupBox* sGroupBox4;
    QCheckBox* sCheckBox1;
    QCheckBox* sCheckBox2;
    QCheckBox* sCheckBox3;
    QPushButton* sButton1;
    QGroupBox* sGroupBox3;
    QLabel* sLabel3;
    QComboBox* sComboBox4;
    QLabel* sLabel4;
    QLineEdit* sEdit2;
    QLabel* sLabel5;
    QLineEdit* sEdit3;
    QPushButton* sButton3;
    QPushButton* sButton2;
    StatusPanels* sStatusBar1;
    QMenu* N2;
    QAction* N1;
    QAction* N6;
    QAction* N7;
    QAction* N8;
    QAction* N9;
    QAction* N3;
    QAction* N12;

public slots:
    void StringGrid1Click();
    void sButton7Click();
    void sButton4Click();
    void sButton8Click();
    void N1Click();
    void N6Click();
    void N7Click();
    void N8Click();
    void N9Click();
    void N3Click();
    void N12Click();
    void sComboBox2Change();
    void sComboBox3Change();
    void sBitBtn1Click();
    void sBitBtn2Click();
    void sButton1Click();
    void sButton2Click();
    void sButton3Click();

public:
    // Steps of the search and extraction workers, run on the UI thread. `run` is the worker's run
    // id, shared with the results journal; only the current search and the current extraction
    // write into the window. A search stops being current when a new search or an extraction
    // starts after its stop, an extraction when the next extraction starts: their late steps
    // change nothing but the balance, so two operations never write into the rows of one grid.
    void ShowGroupCount(quint64 run, const QString& text) override;
    bool WriteGroupPage(quint64 run, GroupPageStep&& step) override;
    void ShowSearchNotice(quint64 run, const QString& text) override;
    void SearchEnded(quint64 run, int groupsWritten, bool interrupted) override;
    bool WriteMemberBatch(quint64 run, MemberBatchStep&& step) override;
    void ShowExtractionNotice(quint64 run, const QString& text) override;
    void ExtractionEnded(quint64 run, int membersWritten, int groupsMissed) override;
    // After the login: opens the results journal of `account` (unless the settings turn it off),
    // says once when it cannot be kept, and when it holds rows of an earlier run asks whether to
    // put them back into the grids (yes) or empty it (no).
    void OpenResultsJournal(const QString& account);
    // Whether a search or an extraction of this window still has a live worker.
    bool SearchRunning() const { return m_searchRun != 0; }
    bool ExtractionRunning() const { return m_extractionRun != 0; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void StringGrid1DrawCell(QPainter& painter, const QRect& rect, int col, int row) const;
    void BuildLayout();
    void BuildMenu();
    // Asks for the file and hands a copy of what the export needs to its worker.
    void StartExport(ExportMode mode);
    // Fills both grids, the row counters and panels 3 and 4 from the journal, in bulk.
    void RestoreResults(JournalContents&& contents);
    // Tells the user, once and without holding up the worker whose step found it, that the
    // results are not being kept.
    void SayJournalProblem();
    // Names the file that a damaged journal was moved to, once.
    void SayJournalMovedAside();

    QPointer<QWidget> m_loginWindow;
    // Never null: a journal that is off records nothing.
    std::shared_ptr<ResultsJournal> m_journal;
    ToolWindows m_tools;
    // The current search and extraction; 0 when none has a live worker.
    quint64 m_searchRun = 0;
    quint64 m_extractionRun = 0;
    quint64 m_lastRun = 0;
};
