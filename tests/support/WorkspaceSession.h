#pragma once

// The program's windows in this process, logged in to the service like a user, for the
// end-to-end tests of the workspace.

#include "app/MainLong.h"
#include "app/Startup.h"
#include "service/LoginRecord.h"
#include "service/WorkerThread.h"
#include "tests/support/ScriptedDesktop.h"
#include "workspace/StringGrid.h"
#include "workspace/Tmain.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>

inline constexpr int kWait = 60000;

// The program's windows, logged in as one account.
struct Session
{
    ScriptedDesktop desktop;
    ProgramWindows windows;
    TformMain* w = nullptr;

    ~Session()
    {
        // Workers end before the windows go.
        for (int i = 0; i < 6000 && WorkerThread::LiveCount() > 0; ++i)
            QTest::qWait(10);
    }
};

// `beforeLogin` runs once the start-up request has been answered, before the login click.
inline bool LogIn(Session& s, const QString& name, const QString& password,
                  const std::function<void()>& beforeLogin = {})
{
    LoginRecord = TLoginRecord();
    if (!CreateWindows(s.windows))
        return false;
    TMainForm& login = *s.windows.MainForm;
    login.show();
    if (!QTest::qWaitFor([] { return WorkerThread::LiveCount() == 0; }, kWait))
        return false;
    if (beforeLogin)
        beforeLogin();
    login.Tsname->setText(name);
    login.Tspass->setText(password);
    QTest::mouseClick(login.sButton1, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return !login.LoggingIn(); }, kWait))
        return false;
    s.w = s.windows.formMain.get();
    s.desktop.Clear();
    return s.w->isVisible();
}

inline void Pick(QComboBox* box, const QString& text)
{
    const int index = box->findText(text, Qt::MatchExactly);
    QVERIFY2(index >= 0, qPrintable(text));
    box->setCurrentIndex(index);
    emit box->activated(index);
}

inline void Search(TformMain& w, const QString& keywords, const QString& category,
                   const QString& sub = QString())
{
    Pick(w.sComboBox2, category);
    if (!sub.isEmpty())
        Pick(w.sComboBox3, sub);
    w.sEdit1->setText(keywords);
    QTest::mouseClick(w.sBitBtn1, Qt::LeftButton);
}

inline bool Ended(TformMain& w)
{
    return QTest::qWaitFor([&] { return !w.SearchRunning() && !w.ExtractionRunning(); }, kWait);
}

inline QList<QStringList> Rows(StringGrid* grid)
{
    QList<QStringList> rows;
    for (int row = 1; row < grid->RowCount(); ++row)
        rows.append(grid->Model().Row(row));
    return rows;
}
