#pragma once

// bench_server_load --balancer: one, two and three dovetrail-servers on one PostgreSQL database
// behind HAProxy (packaging/haproxy.cfg), each server on cores of its own.

#include "bench/GroupPageLoad.h"

#include <functional>
#include <optional>

struct BalancerRun
{
    int rounds = 3;
    int seconds = 6;
    int clients = 20;
    int demoGroups = 20000;
    int threads = 28;
    QString account;
    QString password;
    // The load of the search page (members false) or the charging member page on `port`.
    std::function<std::optional<PageUnderLoad>(int port, bool members)> load;
};

// Prints requests per second and p99 for each number of servers and each page, the medians of
// the rounds, and the ratios to one server; 0 when every request was answered.
int BalancerScaling(const BalancerRun& run, const QString& scratch);
