#pragma once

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
    QPushButton* sButton1;
    QPushButton* sButton2;

    void sMemo1MouseMove();
    void sButton1Click();
    void sButton2Click();
    // After each request of a worker, on the UI thread.
    void ProgressStep(const QString& onlineNumber);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Report;

    qint64 m_onlineCount = 0;
    // Raised by the workers; one counter for the window's whole life, so that workers of an
    // earlier check that still run add to the count of the new one.
    const std::shared_ptr<std::atomic<qint64>> m_processed = std::make_shared<std::atomic<qint64>>(0);
};
