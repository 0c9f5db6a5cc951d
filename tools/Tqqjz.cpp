#include "tools/Tqqjz.h"

#include "service/Settings.h"
#include "tools/OnlineCheck.h"
#include "tools/TADOThread_getzxqq.h"
#include "ui/Controls.h"
#include "ui/Desktop.h"

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <limits>

// The window's side of the workers' progress steps; called on the UI thread while the window exists.
class TFormqqjz::Report final : public OnlineCheckReport
{
public:
    explicit Report(TFormqqjz* window) : m_window(window) {}

    void Checked(const QString& line, Presence presence) override { m_window->ProgressStep(line, presence); }

private:
    TFormqqjz* m_window;
};

namespace {

QPlainTextEdit* AddMemo(QGroupBox* box, const char* name)
{
    auto* memo = Place(Make<QPlainTextEdit>(box, name), 8, 20, box->width() - 16, box->height() - 28);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    return memo;
}

} // namespace

TFormqqjz::TFormqqjz(QWidget* parent)
    : ToolWindow("Formqqjz", QStringLiteral("批量检测在线QQ号码(免费)"), 470, 376, parent)
{
    sGroupBox1 =
        Place(Make<QGroupBox>(this, "sGroupBox1", QStringLiteral("待检测的QQ号码")), 10, 8, 220, 262);
    sMemo1 = AddMemo(sGroupBox1, "sMemo1");
    sGroupBox2 = Place(Make<QGroupBox>(this, "sGroupBox2", QStringLiteral("在线QQ号码")), 240, 8, 220, 262);
    sMemo2 = AddMemo(sGroupBox2, "sMemo2");

    sLabel1 = AddLabel("sLabel1", QStringLiteral("准备就绪："), 10, 278, 70);
    sProgressBar1 = Place(Make<QProgressBar>(this, "sProgressBar1"), 82, 281, 378, 17);
    sProgressBar1->setTextVisible(false);
    sProgressBar1->setRange(0, 100);
    sProgressBar1->setValue(0);
    sLabel2 = AddLabel("sLabel2", PendingNumbersText(0), 10, 306, 220);
    sLabel3 = AddLabel("sLabel3", OnlineNumbersText(0), 240, 306, 220);
    sLabel4 = AddLabel("sLabel4", QString(), 10, 342, 256);
    sButton1 = AddButton("sButton1", QStringLiteral("开始检测"), 276, 338, 88);
    sButton2 = AddButton("sButton2", QStringLiteral("离开"), 372, 338, 88);

    sMemo1->viewport()->setMouseTracking(true);
    sMemo1->viewport()->installEventFilter(this);
    connect(sButton1, &QPushButton::clicked, this, &TFormqqjz::sButton1Click);
    connect(sButton2, &QPushButton::clicked, this, &TFormqqjz::sButton2Click);
}

bool TFormqqjz::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == sMemo1->viewport() && event->type() == QEvent::MouseMove)
        sMemo1MouseMove();
    return ToolWindow::eventFilter(watched, event);
}

void TFormqqjz::sMemo1MouseMove()
{
    ShowPending(OnlineCheckLines(sMemo1->toPlainText()).size());
}

void TFormqqjz::ShowPending(qsizetype lines)
{
    sLabel2->setText(PendingNumbersText(lines));
    // A range of 0 to 0 would turn the bar into a busy indicator.
    sProgressBar1->setMaximum(
        static_cast<int>(std::clamp<qsizetype>(lines, 1, std::numeric_limits<int>::max())));
}

void TFormqqjz::sButton1Click()
{
    auto lines = std::make_shared<const QStringList>(OnlineCheckLines(sMemo1->toPlainText()));
    if (lines->size() < kOnlineCheckMinimumLines) {
        Desktop::Current().Message(this, TooFewNumbersText(), QString(), Desktop::Icon::None);
        return;
    }
    m_onlineCount = 0;
    m_uncheckedCount = 0;
    *m_processed = 0;
    // The list may have been pasted with the keyboard: the range follows it from the start.
    ShowPending(lines->size());
    sProgressBar1->setValue(0);
    sLabel4->clear();
    const QString urlPrefix = PresenceUrlPrefix(Settings::PresenceEndpoint());
    const auto report = std::make_shared<Report>(this);
    for (const OnlineSlice& slice : OnlineCheckSlices(lines->size()))
        new TADOThread_getzxqq(urlPrefix, lines, slice, m_processed, report, this);
}

void TFormqqjz::sButton2Click()
{
    close();
}

void TFormqqjz::ProgressStep(const QString& line, Presence presence)
{
    if (presence == Presence::Online) {
        sMemo2->appendPlainText(line);
        ++m_onlineCount;
        sLabel3->setText(OnlineNumbersText(m_onlineCount));
    } else if (presence == Presence::Unknown) {
        // Never taken for offline without a word.
        ++m_uncheckedCount;
        sLabel4->setText(UncheckedNumbersText(m_uncheckedCount));
    }
    // Workers of an earlier check that still run add to the count: the position stops at the
    // bar's end, as the position of a progress bar does.
    const qint64 processed = *m_processed;
    sProgressBar1->setValue(static_cast<int>(std::min<qint64>(processed, sProgressBar1->maximum())));
}
