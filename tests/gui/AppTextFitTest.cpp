// Every text of every window fits the box its layout gives it, in the program's own fonts: the
// captions of labels, buttons, check boxes, radio buttons, group boxes, grid titles and status
// panels as the windows come up, and the longest texts that the grids, panels and status labels
// are filled with later. A number cut at the edge of its cell is a wrong number to whoever reads it.

#include "tests/gui/AppFixture.h"

#include "account/TRjjs.h"
#include "account/Treg.h"
#include "account/Tsetpass.h"
#include "tools/DuplicateFilter.h"
#include "tools/ListSplit.h"
#include "tools/OnlineCheck.h"
#include "tools/Tcf.h"
#include "tools/TextFileMerge.h"
#include "tools/Tgl.h"
#include "tools/Tqqjz.h"
#include "tools/Tsjhb.h"
#include "ui/Controls.h"
#include "ui/Fonts.h"
#include "ui/Tmessage.h"
#include "workspace/StringGrid.h"
#include "workspace/WorkspaceStatus.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRawFont>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString kCjkFace = u"WenQuanYi Micro Hei"_s;

// A text in its control: its advance in the control's font, and the room that the style leaves
// it inside the control's frame, margins and indicator.
struct Fit
{
    QString where;
    QString text;
    qreal need = 0;
    int room = 0;

    bool Fits() const { return need <= room; }
    QString Describe() const
    {
        return u"%1 \"%2\": needs %3 px, has %4 px"_s.arg(where, text).arg(need, 0, 'f', 1).arg(room);
    }
};

qreal Advance(const QFont& font, const QString& text)
{
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    for (const QString& line : text.split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

int LabelRoom(const QLabel* label)
{
    int room = label->contentsRect().width() - 2 * label->margin();
    // QLabel's own rule: without an indent of its own, a framed label keeps half an "x" free at
    // the edge its text is aligned to.
    int indent = label->indent();
    if (indent < 0)
        indent = label->frameWidth() > 0 ? QFontMetrics(label->font()).horizontalAdvance(u'x') / 2 : 0;
    if (label->alignment() & (Qt::AlignLeft | Qt::AlignRight))
        room -= indent;
    return room;
}

int ButtonRoom(const QAbstractButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const QStyle* style = button->style();
    if (qobject_cast<const QCheckBox*>(button))
        return style->subElementRect(QStyle::SE_CheckBoxContents, &option, button).width();
    if (qobject_cast<const QRadioButton*>(button))
        return style->subElementRect(QStyle::SE_RadioButtonContents, &option, button).width();
    if (const auto* push = qobject_cast<const QPushButton*>(button)) {
        if (push->autoDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
        if (push->isDefault())
            option.features |= QStyleOptionButton::DefaultButton;
    }
    // The button margin is the space kept between label and frame, both sides together.
    return style->subElementRect(QStyle::SE_PushButtonContents, &option, button).width() -
           style->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
}

// The title as the style places it on the frame: it has the box's width less the gap that the
// style leaves at the left, at either end.
Fit GroupTitleFit(const QGroupBox* box)
{
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.textAlignment = box->alignment();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect title =
        box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    // The style may set the title in another weight than the box's font: the width it gives the
    // title is the text's advance in the font it draws with.
    const qreal need = std::max<qreal>(title.width(), Advance(box->font(), box->title()));
    return {QString(), box->title(), need, box->width() - 2 * std::max(title.left(), 0)};
}

int HeaderRoom(const QHeaderView* header, int section)
{
    QStyleOptionHeader option;
    option.initFrom(header);
    option.rect = QRect(0, 0, header->sectionSize(section), header->height());
    option.section = section;
    option.orientation = header->orientation();
    return header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header).width();
}

int CellRoom(const StringGrid* grid, int col, const QString& text)
{
    QStyleOptionViewItem option;
    option.initFrom(grid);
    option.rect = grid->CellRect(col, 1);
    option.features = QStyleOptionViewItem::HasDisplay;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.font = grid->font();
    option.text = text;
    const QStyle* style = grid->style();
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &option, grid);
    // Item text is drawn this far inside its rectangle, on either side.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &option, grid) + 1;
    return area.width() - 2 * margin;
}

// `text` shown in `control`; `section` is the grid column or header section, where there is one.
Fit Measure(const QWidget* control, const QString& text, int section = -1)
{
    if (const auto* grid = qobject_cast<const StringGrid*>(control))
        return {QString(), text, Advance(grid->font(), text), CellRoom(grid, section, text)};
    if (const auto* header = qobject_cast<const QHeaderView*>(control))
        return {QString(), text, Advance(header->font(), text), HeaderRoom(header, section)};
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return {QString(), text, Advance(label->font(), text), LabelRoom(label)};
    if (const auto* button = qobject_cast<const QAbstractButton*>(control))
        return {QString(), text, Advance(button->font(), text), ButtonRoom(button)};
    return {QString(), text, 0, -1};
}

QString KindOf(const QWidget* control)
{
    if (qobject_cast<const StatusPanels*>(control->parentWidget()))
        return u"status panel"_s;
    if (qobject_cast<const QCheckBox*>(control))
        return u"check box"_s;
    if (qobject_cast<const QRadioButton*>(control))
        return u"radio button"_s;
    if (qobject_cast<const QPushButton*>(control))
        return u"button"_s;
    if (qobject_cast<const QGroupBox*>(control))
        return u"group box title"_s;
    if (qobject_cast<const QHeaderView*>(control))
        return u"header section"_s;
    return u"label"_s;
}

// The control's names from the window down, so that panels and sections are told apart.
QString PathOf(const QWidget* window, const QWidget* control)
{
    QStringList names;
    for (const QWidget* w = control; w && w != window; w = w->parentWidget())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(u"qt_"))
            names.prepend(w->objectName());
    return window->objectName() + u'/' + names.join(u'/');
}

// Every visible text of the window's labels, buttons, check boxes, radio buttons, group box
// titles, header sections and status panels, measured in its control.
QList<Fit> CaptionFits(const QWidget* window)
{
    QList<Fit> fits;
    const auto add = [&](const QWidget* control, Fit fit, const QString& suffix = QString()) {
        fit.where = u"%1%2 (%3)"_s.arg(PathOf(window, control), suffix, KindOf(control));
        fits.append(fit);
    };
    for (const QWidget* child : window->findChildren<QWidget*>()) {
        if (!child->isVisibleTo(window))
            continue;
        if (const auto* label = qobject_cast<const QLabel*>(child)) {
            if (!label->text().isEmpty())
                add(label, Measure(label, label->text()));
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(child)) {
            const bool captioned = qobject_cast<const QPushButton*>(button) ||
                                   qobject_cast<const QCheckBox*>(button) ||
                                   qobject_cast<const QRadioButton*>(button);
            if (captioned && !button->text().isEmpty())
                add(button, Measure(button, button->text()));
        } else if (const auto* box = qobject_cast<const QGroupBox*>(child)) {
            if (!box->title().isEmpty())
                add(box, GroupTitleFit(box));
        } else if (const auto* header = qobject_cast<const QHeaderView*>(child)) {
            for (int section = 0; section < header->count(); ++section) {
                const QString title =
                    header->model()->headerData(section, header->orientation(), Qt::DisplayRole).toString();
                if (!title.isEmpty())
                    add(header, Measure(header, title, section), u"[%1]"_s.arg(section));
            }
        }
    }
    return fits;
}

// The faces that lay out `text` in `font`, as the font engine picks them glyph by glyph.
QStringList FacesOf(const QFont& font, const QString& text)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList faces;
    for (const QGlyphRun& run : layout.glyphRuns())
        if (!faces.contains(run.rawFont().familyName()))
            faces.append(run.rawFont().familyName());
    return faces;
}

} // namespace

class TextFitTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppRun> m_run;
    QList<QWidget*> m_windows;

    QWidget* Window(const QString& name) const
    {
        for (QWidget* window : m_windows)
            if (window->objectName() == name)
                return window;
        return nullptr;
    }

    // A control by the names on its way down from the window, such as "sStatusBar1/Panel4".
    QWidget* Control(const QString& windowName, const QString& path) const
    {
        QWidget* found = Window(windowName);
        for (const QString& name : path.split(u'/')) {
            if (!found)
                break;
            found = found->findChild<QWidget*>(name);
        }
        return found;
    }

private slots:
    void initTestCase()
    {
        PrepareApplication(*qApp);
        QVERIFY2(QFontDatabase::families().contains(kCjkFace),
                 "the CJK face is not installed (scripts/setup.sh installs it)");
        QVERIFY2(QFontDatabase::families().contains(FigureFont().families().constFirst()),
                 "the narrow face of the figures is not installed (scripts/setup.sh installs it)");
        // A start-up reply with news, so that the news window is up as well.
        m_run = std::make_unique<AppRun>(
            u"Mirrowby V2.0*群成员提取*新版本已上线，欢迎使用。*http://mirrowby.example/*"
            "http://mirrowby.example/video*2.0*u*8*9*10"_s);
        QVERIFY(m_run->StartConnected());
        const ProgramWindows& w = m_run->windows;
        QVERIFY(m_run->login().NewsWindow());
        m_windows = {w.MainForm.get(),    w.formMain.get(), m_run->login().NewsWindow(),
                     w.fromsetpass.get(), w.Formreg.get(),  w.FormRjjs.get(),
                     w.Formqqjz.get(),    w.Formsjhb.get(), w.Formcf.get(),
                     w.Formgl.get()};
        // Shown, so that the workspace writes its grid titles and the status bars lay out their panels.
        for (QWidget* window : std::as_const(m_windows)) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
        }
    }

    void cleanupTestCase()
    {
        m_windows.clear();
        m_run.reset();
    }

    // Lists every control of every window whose text does not fit, then fails on any of them.
    void everyCaptionFits()
    {
        QStringList misfits;
        qsizetype measured = 0;
        for (const QWidget* window : std::as_const(m_windows)) {
            const QList<Fit> fits = CaptionFits(window);
            QVERIFY2(!fits.isEmpty(), qPrintable(window->objectName()));
            measured += fits.size();
            for (const Fit& fit : fits)
                if (!fit.Fits())
                    misfits.append(fit.Describe());
        }
        for (const QString& misfit : std::as_const(misfits))
            qWarning("does not fit: %s", qUtf8Printable(misfit));
        QVERIFY2(misfits.isEmpty(),
                 qUtf8Printable(u"%1 of %2 texts do not fit"_s.arg(misfits.size()).arg(measured)));
    }

    void longestTextsFit_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        const QString workspace = u"TformMain"_s;
        QTest::newRow("QQ号: 11-digit QQ number") << workspace << u"StringGrid2"_s << 0 << u"73269926770"_s;
        QTest::newRow("性别") << workspace << u"StringGrid2"_s << 1 << u"女"_s;
        QTest::newRow("年龄: three digits") << workspace << u"StringGrid2"_s << 2 << u"200"_s;
        QTest::newRow("所在群号: 10-digit group number")
            << workspace << u"StringGrid2"_s << 3 << u"3987654321"_s;
        QTest::newRow("ID号: row 1000000") << workspace << u"StringGrid1"_s << 1 << u"1000000"_s;
        QTest::newRow("群号: 10-digit group number") << workspace << u"StringGrid1"_s << 2 << u"3987654321"_s;
        QTest::newRow("panel 1: group balance of 8 digits")
            << workspace << u"sStatusBar1/Panel1"_s << -1 << GroupBalanceText(u"50000000"_s);
        QTest::newRow("panel 2: member balance of 9 digits")
            << workspace << u"sStatusBar1/Panel2"_s << -1 << MemberBalanceText(u"500000000"_s);
        QTest::newRow("panel 3: 1000000 of 1000000 groups")
            << workspace << u"sStatusBar1/Panel3"_s << -1 << GroupCountText(1000000, 1000000);
        QTest::newRow("panel 4: 1000000 members")
            << workspace << u"sStatusBar1/Panel4"_s << -1 << MemberCountText(1000000);
        const QStringList states = {u"状态：准备就绪"_s,      u"状态：正在搜索"_s,
                                    u"状态：正在停止"_s,      u"状态：搜索完成"_s,
                                    SearchInterruptedLabel(), ExtractionIncompleteLabel()};
        for (const QString& state : states)
            QTest::addRow("sLabel8: %s", qUtf8Printable(state)) << workspace << u"sLabel8"_s << -1 << state;
        QTest::newRow("sBitBtn1: stop") << workspace << u"sBitBtn1"_s << -1 << u"停止"_s;
        QTest::newRow("sBitBtn2: stop") << workspace << u"sBitBtn2"_s << -1 << u"停止"_s;
        QTest::newRow("sBitBtn2: extract again") << workspace << u"sBitBtn2"_s << -1 << u"提取QQ成员"_s;
        QTest::newRow("news date") << u"TFormmessage"_s << u"sLabelFX1"_s << -1 << u"2024-12-31 23:59:59"_s;
        QTest::newRow("online check: 10000000 to check")
            << u"Formqqjz"_s << u"sLabel2"_s << -1 << PendingNumbersText(10000000);
        QTest::newRow("online check: 10000000 online")
            << u"Formqqjz"_s << u"sLabel3"_s << -1 << OnlineNumbersText(10000000);
        QTest::newRow("merge: 100000 files")
            << u"Formsjhb"_s << u"sStatusBar1/Panel0"_s << -1 << MergeFileCountText(100000);
        QTest::newRow("merge: 1000000000 lines")
            << u"Formsjhb"_s << u"sStatusBar1/Panel1"_s << -1 << MergedLineCountText(1000000000);
        QTest::newRow("split: 100000000 lines into 10000 files")
            << u"Formcf"_s << u"sStatusBar1/Panel0"_s << -1 << SplitStatusText(100000000, u"10000"_s, 10000);
        QTest::newRow("filter: 100000000 lines") << u"Formgl"_s << u"sStatusBar1/Panel0"_s << -1
                                                 << FilterStatusText({100000000, 10000000, 999999});
    }

    void longestTextsFit()
    {
        QFETCH(QString, window);
        QFETCH(QString, control);
        QFETCH(int, column);
        QFETCH(QString, text);
        const QWidget* shownIn = Control(window, control);
        QVERIFY2(shownIn, qUtf8Printable(window + u'/' + control));
        Fit fit = Measure(shownIn, text, column);
        fit.where = window + u'/' + control + (column >= 0 ? u" column %1"_s.arg(column) : QString());
        QVERIFY2(fit.Fits(), qUtf8Printable(fit.Describe()));
    }

    // Digits may come from a narrower face than the CJK one, Chinese never.
    void chineseStaysInTheCjkFace()
    {
        const TformMain& workspace = m_run->workspace();
        const QList<const QWidget*> controls = {
            workspace.StringGrid1,           workspace.StringGrid2, workspace.StringGrid2->horizontalHeader(),
            workspace.sStatusBar1->Panel(4), workspace.sLabel8,     workspace.sBitBtn2};
        for (const QWidget* control : controls)
            QCOMPARE(FacesOf(control->font(), u"所在群号，已搜索成员数量：条数据"_s), QStringList{kCjkFace});
    }
};

QTEST_MAIN(TextFitTest)
#include "AppTextFitTest.moc"
