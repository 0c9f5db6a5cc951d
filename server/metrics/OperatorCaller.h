#pragma once

#include "server/http/HttpMessage.h"

// Whether `request` comes from a caller that may read the operator's pages (/metrics,
// /healthz): the machine itself, an address on loopback (127.0.0.0/8, ::1, or 127.0.0.0/8 mapped
// into IPv6), or a trusted balancer speaking for itself (its own checks name no client). The
// one place that decides it.
bool IsOperatorCaller(const HttpRequest& request);
