/*
 * Runs the program as a child process and reads back the log in which its desktop calls are
 * written. A log line is a row of tab-separated fields with backslash escapes, and Log parses the
 * whole file afresh on each call. WaitForLine is a polling loop over Log, so it needs no signal
 * from the child. The destructor ends a child that still runs.
 */
#include "tests/support/ProgramProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <unistd.h>

namespace {

// Takes a backslash and the character after it as one pair, so an escaped backslash followed by n
// gives a backslash and an n, not a newline. A lone backslash at the end stays as it is.
QString Unescape(const QString& field)
{
    QString text;
    text.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] != u'\\' || i + 1 == field.size()) {
            text.append(field[i]);
            continue;
        }
        const QChar next = field[++i];
        text.append(next == u't'   ? QChar(u'\t')
                    : next == u'n' ? QChar(u'\n')
                    : next == u'r' ? QChar(u'\r')
                                   : next);
    }
    return text;
}

} // namespace

QString ProgramProcess::MakeCopy(const QString& folder, const QString& name)
{
    const QString source = QStringLiteral(MIRROWBY_BIN_DIR "/mirrowby");
    const QString target = folder + u'/' + name;
    // Both link and QFile::copy refuse an existing target, so an earlier copy has to go first.
    QFile::remove(target);
    if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0)
        QFile::copy(source, target);
    return target;
}

ProgramProcess::ProgramProcess(QString program, QString logFile)
    : m_program(std::move(program)), m_logFile(std::move(logFile))
{}

ProgramProcess::~ProgramProcess()
{
    Kill();
}

bool ProgramProcess::Start(const QProcessEnvironment& extra)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("MIRROWBY_DESKTOP_LOG"), m_logFile);
    // Inserted last, so that the caller's values win over the ones set above.
    environment.insert(extra);
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(m_program, {});
    return m_process.waitForStarted();
}

QList<QStringList> ProgramProcess::Log(Paints paints) const
{
    QList<QStringList> lines;
    QFile file(m_logFile);
    // A log that does not exist yet counts as empty, so waiting may begin before the program has
    // written anything.
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        QStringList fields;
        // Splitting comes before unescaping; the other way round, an escaped tab inside a field
        // would cut it in two.
        for (const QString& field : QString::fromUtf8(line).split(u'\t'))
            fields.append(Unescape(field));
        if (paints == Paints::Skipped && fields.first() == QLatin1String("painted"))
            continue;
        lines.append(fields);
    }
    return lines;
}

bool ProgramProcess::WaitForLine(const QStringList& fields, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    do {
        for (const QStringList& line : Log(Paints::Kept)) {
            // Compares whole fields from the left, so {"message"} matches a line "message, text,
            // caption". Lines written before the call count too.
            if (line.mid(0, fields.size()) == fields)
                return true;
        }
        QThread::msleep(5);
    } while (!deadline.hasExpired());
    return false;
}

bool ProgramProcess::WaitForFinished(int timeoutMs)
{
    return m_process.waitForFinished(timeoutMs);
}

void ProgramProcess::Kill()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        // Waits until the killed process is really gone, so that IsRunning is false afterwards.
        m_process.waitForFinished();
    }
}
