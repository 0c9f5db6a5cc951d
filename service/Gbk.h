#pragma once

#include <QByteArray>
#include <QString>

// The files and the service speak GBK; the program works in Unicode.
// A character that GBK cannot hold becomes "?".
QByteArray ToGbk(const QString& text);
// Bytes that are not valid GBK become U+FFFD.
QString FromGbk(const QByteArray& bytes);
// Decodes a body with the named charset; an unknown or empty name falls back to GBK.
QString DecodeWithCharset(const QByteArray& bytes, const QByteArray& charset);
