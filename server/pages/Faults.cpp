#include "server/pages/Faults.h"

#include <QStringList>

namespace {

const QString kAll = QStringLiteral("all");

QString KindName(Fault::Kind kind)
{
    switch (kind) {
    case Fault::Kind::ServerError:
        return QStringLiteral("500");
    case Fault::Kind::EmptyError:
        return QStringLiteral("500-empty");
    case Fault::Kind::Garbage:
        return QStringLiteral("garbage");
    case Fault::Kind::Drop:
        return QStringLiteral("drop");
    case Fault::Kind::None:
        break;
    }
    return QStringLiteral("none");
}

} // namespace

std::optional<std::pair<QString, Fault>> Faults::Parse(const QString& rule, QString* error)
{
    const QStringList parts = rule.split(u':');
    if (parts.size() < 2 || parts.front().isEmpty()) {
        *error = QStringLiteral("a fault is PAGE:ITEM[:ITEM...], got \"%1\"").arg(rule);
        return std::nullopt;
    }
    Fault fault;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& item = parts[i];
        bool ok = true;
        if (item == QStringLiteral("500"))
            fault.kind = Fault::Kind::ServerError;
        else if (item == QStringLiteral("500-empty"))
            fault.kind = Fault::Kind::EmptyError;
        else if (item == QStringLiteral("garbage"))
            fault.kind = Fault::Kind::Garbage;
        else if (item == QStringLiteral("drop"))
            fault.kind = Fault::Kind::Drop;
        else if (item == QStringLiteral("none"))
            fault.kind = Fault::Kind::None;
        else if (item.startsWith(QStringLiteral("delay=")))
            fault.delayMs = item.mid(6).toInt(&ok);
        else if (item.startsWith(QStringLiteral("times=")))
            fault.times = item.mid(6).toInt(&ok);
        else
            ok = false;
        if (!ok || fault.delayMs < 0 || fault.delayMs > 600'000 || fault.times == 0 || fault.times < -1) {
            *error = QStringLiteral("unknown fault item \"%1\" in \"%2\"").arg(item, rule);
            return std::nullopt;
        }
    }
    return std::make_pair(parts.front().toLower(), fault);
}

void Faults::Set(const QString& page, const Fault& fault)
{
    std::lock_guard lock(m_mutex);
    if (fault.kind == Fault::Kind::None && fault.delayMs == 0)
        m_faults.remove(page);
    else
        m_faults.insert(page, fault);
    m_any = !m_faults.isEmpty();
}

void Faults::Clear()
{
    std::lock_guard lock(m_mutex);
    m_faults.clear();
    m_any = false;
}

Fault Faults::Take(const QString& page)
{
    if (!m_any)
        return {};
    std::lock_guard lock(m_mutex);
    auto it = m_faults.find(page);
    if (it == m_faults.end())
        it = m_faults.find(kAll);
    if (it == m_faults.end())
        return {};
    const Fault fault = *it;
    if (it->times > 0 && --it->times == 0) {
        m_faults.erase(it);
        m_any = !m_faults.isEmpty();
    }
    return fault;
}

QString Faults::Describe() const
{
    std::lock_guard lock(m_mutex);
    QStringList lines;
    for (auto it = m_faults.cbegin(); it != m_faults.cend(); ++it) {
        QString line = it.key() + u':' + KindName(it->kind);
        if (it->delayMs > 0)
            line += QStringLiteral(":delay=%1").arg(it->delayMs);
        if (it->times > 0)
            line += QStringLiteral(":times=%1").arg(it->times);
        lines.append(line);
    }
    lines.sort();
    return lines.isEmpty() ? QStringLiteral("none\n") : lines.join(u'\n') + u'\n';
}
