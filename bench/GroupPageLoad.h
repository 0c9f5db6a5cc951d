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
    // When set, the page of a client's n-th request instead of `page` (a static anchor's file).
    std::function<QString(long n)> pageFor = {};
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

// A page to load: its requests, and what a replay of its replies needs.
struct PageUnderLoad
{
    const char* name; // "group page"
    LoadTarget target;
    FieldsFor fields = GroupPageFields;
    long distinct = 1;    // request n asks what request n % distinct asks
    double nginxGoal = 0; // the least requests per second against nginx's that the server aims at
};

// Runs `clients` clients against the target until `seconds` have passed; each request's fields
// come from `fields` (by default the rotation). A reply that is neither a list nor "0" is an error.
LoadSummary RunGroupPageLoad(const LoadTarget& target, int clients, double seconds,
                             const FieldsFor& fields = GroupPageFields);
// Two loads run in turn, round after round.
struct LoadSide
{
    const char* label;
    LoadTarget target;
    FieldsFor fields = GroupPageFields;
};

struct RoundMedians
{
    double throughput = 0;    // requests per second, a / b
    double tail = 0;          // p99, a / b
    double perSecond[2] = {}; // each side's requests per second
    double p99Ms[2] = {};     // each side's p99
    long errors = 0;
};

// Loads `a` and `b` in turn for `rounds` rounds (each goes first every other round, so that a
// change in the machine's other load does not always fall on the same side), printing each
// run; gives the medians over the rounds.
RoundMedians RunRounds(int rounds, int clients, double seconds, const LoadSide& a, const LoadSide& b);

// One line: requests, requests per second, p50, p99, errors.
QString Describe(const LoadSummary& summary);
double Percentile(std::vector<double> values, double p);
double Median(std::vector<double> values);
