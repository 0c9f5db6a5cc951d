#pragma once

#include "app/StartupInfo.h"

#include "service/WorkerThread.h"

#include <QPointer>

class TMainForm;

// The start-up worker: one request for the start-up information while the user types the login.
// Its reply sets both captions (which lifts the login window's lock), may offer an update and
// may show the news; without a usable reply the program tells the user and ends.
class TADOThread_ini final : public WorkerThread
{
public:
    TADOThread_ini(const QString& probe, const QString& requestKey, TMainForm* loginWindow);

protected:
    void run() override;

private:
    void Execute();
    // Report steps; each runs on the UI thread while the worker waits.
    void FailureStep();
    void CaptionStep(const TStartupInfo& info);
    // True when the worker goes on to the news.
    bool UpdateOffer(const TStartupInfo& info);
    void NewsStep(const TStartupInfo& info);

    static QString OwnProgramFileName();

    QString m_probe;
    QString m_requestKey;
    QString m_url;
    QString m_reply;
    QPointer<TMainForm> m_loginWindow; // read on the UI thread only
};
