#include "workspace/Tmain.h"

#include "service/StartupInfo.h"
#include "ui/Controls.h"
#include "ui/Desktop.h"
#include "workspace/GroupCategories.h"
#include "workspace/ResultsJournal.h"
#include "workspace/StringGrid.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace {

// BuildLayout places widgets by absolute pixels inside this area, so a new size needs new
// positions as well. The status bar starts at 448 - 19 = 429.
constexpr int kClientWidth = 789;
constexpr int kClientHeight = 448;
constexpr int kStatusHeight = 19;

// Lets the window's style draw its own check box into a picture, so that the ticks in the grid
// match real check boxes. The size comes from the style too, so it can differ between platforms.
QPixmap CheckBoxPicture(const QWidget* window, bool ticked)
{
    const QStyle* style = window->style();
    const int width = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, window);
    const int height = style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, window);
    QPixmap picture(width, height);
    // A new pixmap has undefined content, and the indicator need not cover every pixel.
    picture.fill(Qt::transparent);
    QStyleOptionButton option;
    // initFrom also fills in rect and state from the window, so both must be set after it or they
    // would be overwritten.
    option.initFrom(window);
    option.rect = QRect(0, 0, width, height);
    option.state = QStyle::State_Enabled | (ticked ? QStyle::State_On : QStyle::State_Off);
    QPainter painter(&picture);
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, window);
    return picture;
}

} // namespace

// The slots and closeEvent use m_journal without testing it, so it gets a journal before anything
// else runs.
TformMain::TformMain(QWidget* parent) : QMainWindow(parent), m_journal(ResultsJournal::Off())
{
    setObjectName(QStringLiteral("TformMain"));
    // CustomizeWindowHint drops the default title bar buttons, and the other hints name those
    // wanted. Maximize is left out, in keeping with the fixed window size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The order matters: FormCreate sets column widths on grids made by BuildLayout, and adds the
    // height of the menu bar that BuildMenu has filled.
    BuildLayout();
    BuildMenu();
    FormCreate();
}

TformMain::~TformMain() = default;

void TformMain::BuildLayout()
{
    auto* client = Make<QWidget>(this, "client");
    client->setFixedSize(kClientWidth, kClientHeight);
    setCentralWidget(client);

    HeaderControl1 = Place(Make<QFrame>(client, "HeaderControl1"), 0, 0, kClientWidth, 9);
    HeaderControl1->setFrameStyle(QFrame::Panel | QFrame::Raised);

    sGroupBox1 = Place(Make<QGroupBox>(client, "sGroupBox1", QStringLiteral("搜索设置")), 3, 8, 782, 65);
    sLabel1 = Place(Make<QLabel>(sGroupBox1, "sLabel1", QStringLiteral("关键字：")), 8, 24, 49, 13);
    sEdit1 =
        Place(Make<QLineEdit>(sGroupBox1, "sEdit1", QStringLiteral("多关键字请用空格分开")), 56, 20, 209, 21);
    sComboBox1 = Place(Make<QComboBox>(sGroupBox1, "sComboBox1"), 272, 20, 57, 21);
    sComboBox1->addItems({QStringLiteral("所有"), QStringLiteral("群名称"), QStringLiteral("群简介")});
    sComboBox1->setCurrentIndex(0);
    sLabel2 = Place(Make<QLabel>(sGroupBox1, "sLabel2", QStringLiteral("群分类：")), 336, 24, 56, 13);
    sComboBox2 = Place(Make<QComboBox>(sGroupBox1, "sComboBox2"), 384, 20, 97, 21);
    AllowTyping(sComboBox2);
    sComboBox2->addItems(CategoryItems());
    sComboBox2->setCurrentIndex(-1);
    sComboBox2->setEditText(QStringLiteral("请选择分类"));
    sComboBox3 = Place(Make<QComboBox>(sGroupBox1, "sComboBox3"), 488, 20, 105, 21);
    AllowTyping(sComboBox3);
    sComboBox3->setEditText(QStringLiteral("请选择小分类"));
    const QString keywordHint =
        QStringLiteral("温馨提示：请输入与您销售的产品相关联的关键词,例如您是做股票的，关键词可选择，"
                       "\"股票\",\"牛股\",\"短线\",\"A股\",等关键词。");
    sLabel7 = Place(Make<QLabel>(sGroupBox1, "sLabel7", keywordHint), 8, 44, 761, 13);

    sBitBtn1 = Place(Make<QPushButton>(client, "sBitBtn1", QStringLiteral("搜索QQ群")), 600, 25, 73, 25);
    sBitBtn2 = Place(Make<QPushButton>(client, "sBitBtn2", QStringLiteral("提取成员QQ号")), 680, 25, 97, 25);
    sLabel8 = Place(Make<QLabel>(client, "sLabel8", QStringLiteral("状态：准备就绪")), 8, 82, 105, 13);
    sProgressBar1 = Place(Make<MarqueeProgressBar>(client, "sProgressBar1"), 112, 80, 673, 17);

    StringGrid1 = Place(Make<StringGrid>(client, "StringGrid1", 5, 1000), 3, 100, 510, 221);
    StringGrid2 = Place(Make<StringGrid>(client, "StringGrid2", 4, 100), 523, 100, 262, 221);
    // The tick column shows a picture: the copied rows hold the number, group and texts.
    StringGrid1->SetCopiedColumns({1, 2, 3, 4});
    CopyRowsWithCtrlC(this, {StringGrid1, StringGrid2});

    sGroupBox2 = Place(Make<QGroupBox>(client, "sGroupBox2", QStringLiteral("数据删除与保存格式选项")), 3,
                       329, 782, 41);
    sButton7 = Place(Make<QPushButton>(sGroupBox2, "sButton7", QStringLiteral("全选")), 8, 17, 49, 20);
    sButton4 = Place(Make<QPushButton>(sGroupBox2, "sButton4", QStringLiteral("反选")), 64, 17, 49, 20);
    sButton8 =
        Place(Make<QPushButton>(sGroupBox2, "sButton8", QStringLiteral("清空群列表")), 120, 17, 89, 20);
    sRadioButton2 =
        Place(Make<QRadioButton>(sGroupBox2, "sRadioButton2", QStringLiteral("Txt文本")), 224, 19, 67, 19);
    sRadioButton1 =
        Place(Make<QRadioButton>(sGroupBox2, "sRadioButton1", QStringLiteral("Execl文档")), 296, 19, 78, 19);
    sRadioButton2->setChecked(true);
    sLabel6 = Place(Make<QLabel>(sGroupBox2, "sLabel6",
                                 QStringLiteral("温馨提示：搜索QQ群完成后，需要采集QQ成员的群，请勾选。")),
                    389, 20, 388, 13);

    sGroupBox4 =
        Place(Make<QGroupBox>(client, "sGroupBox4", QStringLiteral("导出QQ群筛选条件")), 3, 375, 294, 49);
    sCheckBox1 = Place(Make<QCheckBox>(sGroupBox4, "sCheckBox1", QStringLiteral("QQ群号")), 8, 24, 69, 19);
    sCheckBox1->setChecked(true);
    sCheckBox2 = Place(Make<QCheckBox>(sGroupBox4, "sCheckBox2", QStringLiteral("群名称")), 80, 24, 67, 19);
    sCheckBox3 = Place(Make<QCheckBox>(sGroupBox4, "sCheckBox3", QStringLiteral("群简介")), 148, 24, 67, 19);
    sButton1 = Place(Make<QPushButton>(sGroupBox4, "sButton1", QStringLiteral("导出QQ群")), 208, 20, 81, 25);

    sGroupBox3 =
        Place(Make<QGroupBox>(client, "sGroupBox3", QStringLiteral("导出QQ成员筛选条件")), 304, 375, 481, 49);
    sLabel3 = Place(Make<QLabel>(sGroupBox3, "sLabel3", QStringLiteral("性别：")), 8, 28, 33, 13);
    sComboBox4 = Place(Make<QComboBox>(sGroupBox3, "sComboBox4"), 40, 23, 65, 21);
    AllowTyping(sComboBox4);
    sComboBox4->addItems({QStringLiteral("所有"), QStringLiteral("男"), QStringLiteral("女")});
    sComboBox4->setCurrentIndex(-1);
    sComboBox4->setEditText(QStringLiteral("所有"));
    sLabel4 = Place(Make<QLabel>(sGroupBox3, "sLabel4", QStringLiteral("年龄段：")), 120, 28, 49, 13);
    sEdit2 = Place(Make<QLineEdit>(sGroupBox3, "sEdit2", QStringLiteral("1")), 168, 24, 49, 21);
    sLabel5 = Place(Make<QLabel>(sGroupBox3, "sLabel5", QStringLiteral("至")), 224, 28, 17, 13);
    sEdit3 = Place(Make<QLineEdit>(sGroupBox3, "sEdit3", QStringLiteral("200")), 240, 24, 49, 21);
    sButton3 =
        Place(Make<QPushButton>(sGroupBox3, "sButton3", QStringLiteral("导出QQ邮箱")), 296, 20, 89, 25);
    sButton2 =
        Place(Make<QPushButton>(sGroupBox3, "sButton2", QStringLiteral("导出QQ号码")), 392, 20, 81, 25);
    // "性别：" has 33 pixels, three Chinese characters of 11: the labels of the filter row are set
    // a pixel smaller than the other captions, all three alike.
    QFont filterFont = sLabel3->font();
    filterFont.setPixelSize(11);
    for (QLabel* label : {sLabel3, sLabel4, sLabel5})
        label->setFont(filterFont);

    sStatusBar1 = Place(Make<StatusPanels>(client, "sStatusBar1", std::vector<int>{140, 130, 140, 180, 50}),
                        0, kClientHeight - kStatusHeight, kClientWidth, kStatusHeight);
    sStatusBar1->SetPanelText(3, QStringLiteral("已搜索群数量：0/0"));
    sStatusBar1->SetPanelText(4, QStringLiteral("以搜索QQ成员数量：0条"));

    // Label text in dark grey.
    for (QLabel* label : client->findChildren<QLabel*>()) {
        if (label->parent() == sStatusBar1)
            continue;
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, QColor(33, 33, 33));
        label->setPalette(colours);
    }

    connect(StringGrid1, &StringGrid::Click, this, &TformMain::StringGrid1Click);
    connect(sButton7, &QPushButton::clicked, this, &TformMain::sButton7Click);
    connect(sButton4, &QPushButton::clicked, this, &TformMain::sButton4Click);
    connect(sButton8, &QPushButton::clicked, this, &TformMain::sButton8Click);
    // Only a picked item counts: typed text that names no item changes nothing.
    connect(sComboBox2, &QComboBox::activated, this, &TformMain::sComboBox2Change);
    connect(sComboBox3, &QComboBox::activated, this, &TformMain::sComboBox3Change);
    connect(sBitBtn1, &QPushButton::clicked, this, &TformMain::sBitBtn1Click);
    connect(sBitBtn2, &QPushButton::clicked, this, &TformMain::sBitBtn2Click);
    connect(sButton1, &QPushButton::clicked, this, &TformMain::sButton1Click);
    connect(sButton2, &QPushButton::clicked, this, &TformMain::sButton2Click);
    connect(sButton3, &QPushButton::clicked, this, &TformMain::sButton3Click);
    StringGrid1->DrawCell = [this](QPainter& painter, const QRect& rect, int col, int row) {
        StringGrid1DrawCell(painter, rect, col, row);
    };
    SetWorkState(WorkState::Ready);
}

void TformMain::BuildMenu()
{
    QMenuBar* bar = menuBar();
    N2 = bar->addMenu(QStringLiteral("常用工具"));
    N2->setObjectName(QStringLiteral("N2"));
    // Menu and menu bar are both widgets, so one helper serves both: actions added to N2 become
    // drop-down entries, those added to the bar run directly when clicked. Adding an action does
    // not transfer ownership, hence the window is its parent.
    const auto add = [this](QWidget* where, const char* name, const QString& caption,
                            void (TformMain::*slot)()) {
        auto* action = new QAction(caption, this);
        action->setObjectName(QString::fromLatin1(name));
        where->addAction(action);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    N1 = add(N2, "N1", QStringLiteral("在线检测"), &TformMain::N1Click);
    N6 = add(N2, "N6", QStringLiteral("数据合并"), &TformMain::N6Click);
    N7 = add(N2, "N7", QStringLiteral("数据拆分"), &TformMain::N7Click);
    N8 = add(N2, "N8", QStringLiteral("重复过滤"), &TformMain::N8Click);
    N9 = add(bar, "N9", QStringLiteral("官方网站"), &TformMain::N9Click);
    N3 = add(bar, "N3", QStringLiteral("软件介绍"), &TformMain::N3Click);
    N12 = add(bar, "N12", QStringLiteral("视频帮助"), &TformMain::N12Click);
}

void TformMain::FormCreate()
{
    // Both pictures are drawn once here and reused for every tick cell, which spares a style call
    // per cell and repaint.
    untickedImage = CheckBoxPicture(this, false);
    tickedImage = CheckBoxPicture(this, true);
    // These are text widths, and SetColWidth adds a pixel to each. The group columns take 484 + 5
    // = 489 of the grid's 510 pixels, which leaves 21 for the frame and a vertical scroll bar; the
    // member columns take 240 of 262.
    const int groupWidths[] = {33, 64, 99, 104, 184};
    for (int col = 0; col < 5; ++col)
        StringGrid1->SetColWidth(col, groupWidths[col]);
    const int memberWidths[] = {69, 41, 39, 87};
    for (int col = 0; col < 4; ++col)
        StringGrid2->SetColWidth(col, memberWidths[col]);
    // The window keeps its layout size: the client area below the menu bar.
    setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
}

void TformMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimized window is
    // restored. They must not raise and activate the window again.
    if (!event->spontaneous())
        FormShow();
}

void TformMain::FormShow()
{
    // Row 0 goes to the header, so repeating this at a later show leaves the data rows and their
    // ticks as they are.
    StringGrid1->Model().SetRow(0, {QStringLiteral("勾选"), QStringLiteral("ID号"), QStringLiteral("群号"),
                                    QStringLiteral("群名称"), QStringLiteral("群简介")});
    StringGrid2->Model().SetRow(0, {QStringLiteral("QQ号"), QStringLiteral("性别"), QStringLiteral("年龄"),
                                    QStringLiteral("所在群号")});
    raise();
    activateWindow();
}

void TformMain::closeEvent(QCloseEvent* event)
{
    // The login window is the application's main window: closing it ends the program, without
    // waiting for running workers.
    if (m_loginWindow)
        m_loginWindow->close();
    // The ticks and clearing posted last are on disk before the program ends.
    m_journal->Flush();
    event->accept();
}

// The button whose job is running carries the stop caption. Only Ready touches the enabled state
// of sBitBtn1; the other states leave it as they find it.
void TformMain::SetWorkState(WorkState state)
{
    // An empty caption means that the button keeps its text, while the enabled flag is applied on
    // each call.
    const auto buttons = [this](const QString& search, const QString& extract, bool extractEnabled) {
        if (!search.isEmpty())
            sBitBtn1->setText(search);
        if (!extract.isEmpty())
            sBitBtn2->setText(extract);
        sBitBtn2->setEnabled(extractEnabled);
    };
    const QString stop = QStringLiteral("停止");
    const QString search = QStringLiteral("搜索QQ群");
    const QString extractAgain = QStringLiteral("提取QQ成员");
    switch (state) {
    case WorkState::Ready:
        // Only this state brings back the first caption of sBitBtn2. After an extraction the
        // button reads 提取QQ成员, and a new search leaves that in place because it passes an empty
        // caption.
        buttons(search, QStringLiteral("提取成员QQ号"), false);
        sBitBtn1->setEnabled(true);
        sLabel8->setText(QStringLiteral("状态：准备就绪"));
        break;
    case WorkState::Searching:
        buttons(stop, QString(), false);
        sLabel8->setText(QStringLiteral("状态：正在搜索"));
        break;
    case WorkState::SearchStopping:
        buttons(search, QString(), true);
        sLabel8->setText(QStringLiteral("状态：正在停止"));
        break;
    case WorkState::SearchFinished:
        buttons(search, QString(), true);
        sLabel8->setText(QStringLiteral("状态：搜索完成"));
        break;
    case WorkState::Extracting:
        buttons(QString(), stop, true);
        // The status text is the same as for a search; which job is running shows only in the
        // button that reads 停止.
        sLabel8->setText(QStringLiteral("状态：正在搜索"));
        break;
    case WorkState::ExtractionStopping:
        buttons(QString(), extractAgain, true);
        sLabel8->setText(QStringLiteral("状态：正在停止"));
        break;
    case WorkState::ExtractionFinished:
        buttons(QString(), extractAgain, true);
        sLabel8->setText(QStringLiteral("状态：搜索完成"));
        break;
    }
}

void TformMain::StringGrid1DrawCell(QPainter& painter, const QRect& rect, int col, int row) const
{
    // Ticks exist only in column 0 of data rows; the other cells keep what the delegate has drawn.
    if (col != 0 || row == 0)
        return;
    // The tick text is never shown, nor the row highlight behind the box.
    painter.fillRect(rect, palette().color(QPalette::Base));
    // Only the exact text "yes" counts as ticked. "no", "on" and an empty cell all show the empty
    // box.
    const QPixmap& image = StringGrid1->Cells(0, row) == u"yes" ? tickedImage : untickedImage;
    // These edges lie one past the last pixel, unlike QRect::right() and bottom(). For a cell at
    // left 0, 33 wide and 17 high, with a 13-pixel picture, x is (0 + 33 - 13) / 6 = 3 and y is 2
    // below the top.
    const int right = rect.left() + rect.width();
    const int bottom = rect.top() + rect.height();
    // The box sits near the left edge of the narrow column: a sixth, not a half.
    painter.drawPixmap((rect.left() + right - image.width()) / 6, (rect.top() + bottom - image.height()) / 2,
                       image);
}

void TformMain::StringGrid1Click()
{
    const int row = StringGrid1->Row();
    // Row() is 0 when no data row is current. Column 2 holds the group number, so rows not yet
    // filled cannot be ticked.
    if (row == 0 || StringGrid1->Cells(2, row).isEmpty())
        return;
    // Anything other than "yes" turns into "yes", so a row holding "on" or nothing is ticked by
    // the first click.
    const QString tick = StringGrid1->Cells(0, row) == u"yes" ? QStringLiteral("no") : QStringLiteral("yes");
    StringGrid1->SetCells(0, row, tick);
    // The journal gets the same row and text as the grid; a change to one call has to be made in
    // the other, or the kept ticks would differ from those shown.
    m_journal->SetTick(row, tick);
    // Arrow keys no longer walk through the grid, toggling as they go.
    sButton1->setFocus();
}

void TformMain::sButton7Click()
{
    // Fills all data rows with a single change notice, including rows without a group number,
    // which a click would not tick.
    StringGrid1->FillColumn(0, 1, StringGrid1->RowCount() - 1, QStringLiteral("yes"));
    m_journal->FillTicks(QStringLiteral("yes"), nextGroupRow);
}

void TformMain::sButton4Click()
{
    // Writes "on" whatever the rows held before. StringGrid1DrawCell shows it as an empty box, and
    // a click on a filled row turns it into "yes".
    StringGrid1->FillColumn(0, 1, StringGrid1->RowCount() - 1, QStringLiteral("on"));
    m_journal->FillTicks(QStringLiteral("on"), nextGroupRow);
}

void TformMain::sButton8Click()
{
    // Only the texts go; the row count stays, so the grid keeps its empty rows. StringGrid1Click
    // ignores them, as their column 2 is empty.
    StringGrid1->ClearDataRows();
    m_journal->ClearGroups();
}

void TformMain::N1Click()
{
    // The tool slots differ only in the m_tools member they show. A further tool needs a slot like
    // this and its own add call in BuildMenu.
    ShowInFront(m_tools.onlineCheck);
}
void TformMain::N6Click()
{
    ShowInFront(m_tools.merge);
}
void TformMain::N7Click()
{
    ShowInFront(m_tools.split);
}
void TformMain::N8Click()
{
    ShowInFront(m_tools.filter);
}
void TformMain::N3Click()
{
    ShowInFront(m_tools.introduction);
}

void TformMain::N9Click()
{
    // The address is read at the click, not when the menu is built, so the slot uses whatever
    // StartupInfo holds at that moment.
    OpenWebAddress(Desktop::Current(), StartupInfo.webSiteAddress());
}

void TformMain::N12Click()
{
    OpenWebAddress(Desktop::Current(), StartupInfo.videoHelpAddress());
}
