#include "app/Startup.h"
#include "service/WorkerThread.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    int code = 0;
    {
        QApplication app(argc, argv);
        code = RunProgram(app);
    }
    // Workers are not waited for, and one may still be waiting for its reply. Their steps are
    // dropped now, but the thread itself could still reach libraries whose static objects the
    // normal exit tears down: leave without that tear-down then.
    if (WorkerThread::LiveCount() > 0) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
