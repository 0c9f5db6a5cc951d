#include "server/http/RequestLog.h"

#include <QDateTime>

namespace {

constexpr qsizetype kMaxShown = 32;
constexpr qsizetype kMaxResultShown = 200;

// Printable characters only; spaces too unless `spaces` is false (names and pages never have
// them, so a space there would only make the line ambiguous).
QString Printable(const QString& text, qsizetype most, bool spaces)
{
    if (text.isEmpty())
        return QStringLiteral("-");
    QString out;
    for (QChar c : text.left(most)) {
        const bool printable = c.isPrint() && c.category() != QChar::Separator_Line &&
                               c.category() != QChar::Separator_Paragraph && (spaces || c != u' ');
        out.append(printable ? c : u'?');
    }
    if (text.size() > most)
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
                 Printable(page, kMaxShown, false), Printable(account, kMaxShown, false))
            .arg(status)
            .arg(Printable(result, kMaxResultShown, true).replace(u'"', u'\''))
            .arg(milliseconds, 0, 'f', 2);
    const QByteArray bytes = line.toUtf8();
    std::lock_guard lock(m_mutex);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_out);
    std::fflush(m_out);
}
