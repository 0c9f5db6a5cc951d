#include "server/http/HttpMessage.h"

#include <QByteArray>

#include <strings.h>

std::string PathOf(const std::string& target)
{
    const std::string raw = target.substr(0, target.find('?'));
    return QByteArray::fromPercentEncoding(QByteArray::fromStdString(raw)).toStdString();
}

std::string HttpRequest::Path() const
{
    return PathOf(target);
}

std::string HttpRequest::Header(const std::string& name) const
{
    for (const auto& [field, value] : headers) {
        if (strcasecmp(field.c_str(), name.c_str()) == 0)
            return value;
    }
    return {};
}
