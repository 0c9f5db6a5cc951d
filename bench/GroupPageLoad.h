#pragma once

// The load that the server benchmarks put on a service: clients that each request group page
// after group page on one kept-alive connection, over a fixed rotation of searches.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <vector>

struct LoadTarget
{
    int port = 0;
    QString account;
    QString password;
    QString page = QStringLiteral("getqun.asp"); // below /dovetrail/
    QList<int> spread = {}; // when set, client i talks to spread[i % size] instead of `port`
};

struct LoadSummary
{
    size_t requests = 0;
    double perSecond = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    long errors = 0;
};

// The fields of step `n` of the rotation, for a request key and an enciphered account name.
QStringList GroupPageFields(long n, const QString& name, const QString& digest, const QString& key);
// Every distinct search of the rotation is some step in [0, RotationLength()).
long RotationLength();
// What identifies the reply of a group page request: every field but name, digest and key.
QByteArray ReplayKey(const QStringList& fields);

// The fields of a client's n-th request, given its enciphered name, digest and key.
using FieldsFor =
    std::function<QStringList(long n, const QString& name, const QString& digest, const QString& key)>;

// Runs `clients` clients against the target until `seconds` have passed; each request's fields
// come from `fields` (by default the rotation). A reply that is neither a list nor "0" is an error.
LoadSummary RunGroupPageLoad(const LoadTarget& target, int clients, double seconds,
                             const FieldsFor& fields = GroupPageFields);
// One line: requests, requests per second, p50, p99, errors.
QString Describe(const LoadSummary& summary);
double Percentile(std::vector<double> values, double p);
