#pragma once

#include "tools/OnlineCheck.h"
#include "tools/ToolWindow.h"

#include <atomic>
#include <memory>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// The online status check: the numbers of the input list asked of the presence service by ten
// workers at once; the online ones are listed as their replies arrive.
class TFormqqjz final : public ToolWindow
{
    Q_OBJECT

public:
    explicit TFormqqjz(QWidget* parent = nullptr);

    QGroupBox* sGroupBox1;
    QPlainTextEdit* sMemo1;
    QGroupBox* sGroupBox2;
    QPlainTextEdit* sMemo2;
    QLabel* sLabel1;
    QProgressBar* sProgressBar1;
    QLabel* sLabel2;
    QLabel* sLabel3;
    // How many numbers of the check could not be checked; empty while every request is answered.
    QLabel* sLabel4;
    QPushButton* sButton1;
    QPushButton* sButton2;

    void sMemo1MouseMove();
    void sButton1Click();
    void sButton2Click();
    // After each request of a worker, on the UI thread.
    void ProgressStep(const QString& line, Presence presence);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Report;

    // The pending label and the bar's range for a list of `lines` lines.
    void ShowPending(qsizetype lines);

    qint64 m_onlineCount = 0;
    qint64 m_uncheckedCount = 0;
    // Raised by the workers; one counter for the window's whole life, so that workers of an
    // earlier check that still run add to the count of the new one.
    const std::shared_ptr<std::atomic<qint64>> m_processed = std::make_shared<std::atomic<qint64>>(0);
};
