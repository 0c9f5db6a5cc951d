#include "server/RequestLog.h"

#include <QDateTime>

namespace {

constexpr qsizetype kMaxShown = 32;

// Names come from requests: keep a log line one line, printable and short.
QString Printable(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("-");
    QString out;
    for (QChar c : text.left(kMaxShown))
        out.append(c.isPrint() && c != u' ' ? c : u'?');
    if (text.size() > kMaxShown)
        out.append(QStringLiteral("..."));
    return out;
}

} // namespace

void RequestLog::Write(const QString& page, const QString& account, int status, const QString& result,
                       double milliseconds)
{
    if (!m_out)
        return;
    const QString line =
        QStringLiteral("%1 %2 account=%3 status=%4 result=\"%5\" %6ms\n")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                 Printable(page), Printable(account))
            .arg(status)
            .arg(result)
            .arg(milliseconds, 0, 'f', 2);
    const QByteArray bytes = line.toUtf8();
    std::lock_guard lock(m_mutex);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_out);
    std::fflush(m_out);
}
