#pragma once

// What the domain endpoints share: the ownership record a domain proves
// itself with, the domain as the console lists it, finding a domain of the
// caller's tenant, and the resolver the server was started with.

#include <string>

#include "domains/dkim.h"
#include "domains/resolver.h"
#include "http/endpoint.h"

namespace workspace::domains {

inline constexpr const char* kVerifyLabel = "_corvane-verify";
inline constexpr const char* kVerifyPrefix = "corvane-verify=";

// "_corvane-verify.<domain>" TXT "corvane-verify=<token>".
DnsRecord ownership_record(const Domain& domain);

// The domain as the console lists it: {domain, verified, verifyRecord, dkim}.
Json domain_json(App& app, const Domain& domain);

// A domain name member: trimmed, lower-cased, a valid DNS name; 400 otherwise.
std::string domain_member(const Json& body);

// A domain of the caller's tenant; 404 otherwise (also for another tenant's).
Domain tenant_domain(http::JsonCall& call, const std::string& name);

// The resolver of this server (--dns-server, --dns-trust-anchor).
Resolver server_resolver(std::chrono::milliseconds timeout = std::chrono::milliseconds(4000));

}  // namespace workspace::domains
