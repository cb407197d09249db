/*
 * Performs DNS lookups through libunbound and turns the replies into text records with a status.
 * The public lookups funnel into Resolver::lookup, which builds a fresh context per query, starts
 * it asynchronously and waits for the callback until the deadline. The raw reply packet is then
 * parsed by answer_records, whose MX texts mx_hosts later splits and sorts. As no context is
 * shared, lookups on one Resolver have no library state in common.
 */
#include "domains/resolver.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <poll.h>
#include <resolv.h>
#include <unbound.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <sstream>

#include "base/options.h"

#include "util/text.h"

namespace workspace::domains {

namespace {

constexpr const char* kRootAnchor = "/usr/share/dns/root.key";

// Carries the outcome from the callback to the waiting loop in lookup, on whose stack it lives.
struct Pending {
  bool done = false;
  int err = 0;
  ub_result* result = nullptr;
};

// Runs inside ub_process. The result now belongs to the receiver, and lookup frees it.
void on_result(void* arg, int err, ub_result* result) {
  auto* pending = static_cast<Pending*>(arg);
  pending->done = true;
  pending->err = err;
  pending->result = result;
}

using Context = std::unique_ptr<ub_ctx, decltype(&ub_ctx_delete)>;
using Result = std::unique_ptr<ub_result, decltype(&ub_resolve_free)>;

// The character-strings of one TXT record, joined (RFC 7208 3.3).
std::string txt_text(const unsigned char* rdata, std::size_t length) {
  std::string text;
  std::size_t at = 0;
  while (at < length) {
    std::size_t n = rdata[at++];
    // A length byte that points past the record is cut to what is left. The bytes 3 "abc" 2 "de"
    // give "abcde".
    n = std::min(n, length - at);
    text.append(reinterpret_cast<const char*>(rdata + at), n);
    at += n;
  }
  return text;
}

// The records of `type` in the answer section of a DNS reply (CNAMEs that led
// there are skipped), through the resolver library's message parser.
std::vector<std::string> answer_records(const unsigned char* packet, int length, int type) {
  std::vector<std::string> out;
  ns_msg message;
  if (ns_initparse(packet, length, &message) != 0) return out;
  int count = ns_msg_count(message, ns_s_an);
  for (int i = 0; i < count; ++i) {
    ns_rr rr;
    // A record that cannot be parsed ends the loop, and those read before it are still returned.
    if (ns_parserr(&message, ns_s_an, i, &rr) != 0) break;
    if (ns_rr_type(rr) != type) continue;
    const unsigned char* rdata = ns_rr_rdata(rr);
    std::size_t rdlength = ns_rr_rdlen(rr);
    if (type == ns_t_txt) {
      out.push_back(txt_text(rdata, rdlength));
    } else if (type == ns_t_mx && rdlength > 2) {
      // The first two bytes are the preference. The host name after them may be compressed with
      // pointers into the rest of the message, so expanding it needs the bounds of the whole
      // packet.
      char host[NS_MAXDNAME];
      if (ns_name_uncompress(ns_msg_base(message), ns_msg_end(message), rdata + 2, host,
                             sizeof host) < 0)
        continue;
      std::string name = ascii_lower(host);
      if (!name.empty() && name.back() == '.') name.pop_back();
      // Produces the "10 mail.example.com" form that mx_hosts reads back. A root host "." becomes
      // empty here, and mx_hosts then drops the record.
      out.push_back(std::to_string(ns_get16(rdata)) + " " + name);
    } else if (type == ns_t_a && rdlength == 4) {
      char text[INET_ADDRSTRLEN];
      if (inet_ntop(AF_INET, rdata, text, sizeof text)) out.push_back(text);
    } else if (type == ns_t_aaaa && rdlength == 16) {
      char text[INET6_ADDRSTRLEN];
      if (inet_ntop(AF_INET6, rdata, text, sizeof text)) out.push_back(text);
    } else {
      out.emplace_back(reinterpret_cast<const char*>(rdata), rdlength);
    }
  }
  return out;
}

}  // namespace

std::string DnsAnswer::why() const {
  switch (status) {
    case Status::ok:
      return "found";
    case Status::no_data:
      return "no record of that type";
    case Status::no_domain:
      return "no such name in DNS";
    case Status::timeout:
      return "the DNS lookup timed out";
    case Status::failed:
      break;
  }
  return error.empty() ? "the DNS lookup failed" : error;
}

Resolver::Resolver(DnsSettings settings, std::chrono::milliseconds timeout)
    : settings_(std::move(settings)), timeout_(timeout) {}

// Returns problems in the answer instead of throwing for them: the error paths fill in the error
// text, and only a completed or timed-out query sets the status. The context must be fully
// configured before the query starts, because libunbound fixes its settings at the first resolve.
DnsAnswer Resolver::lookup(const std::string& name, int type, bool validate) const {
  DnsAnswer out;
  if (!valid_domain_name(name)) {
    out.error = "not a valid DNS name";
    return out;
  }
  Context ctx(ub_ctx_create(), ub_ctx_delete);
  if (!ctx) {
    out.error = "the resolver could not start";
    return out;
  }
  // A thread, not a forked process, does the work in the background.
  ub_ctx_async(ctx.get(), 1);
  int rc = 0;
  if (!settings_.server.empty()) {
    auto hp = split_listen(settings_.server);
    if (!hp) {
      out.error = "the DNS server setting is not HOST:PORT";
      return out;
    }
    std::string forward = hp->first + "@" + std::to_string(hp->second);
    // By default libunbound does not send queries to loopback addresses, so a forwarder on this
    // machine would go unused.
    ub_ctx_set_option(ctx.get(), "do-not-query-localhost:", "no");
    // Names reserved for testing and home networks are the chosen server's to answer, not
    // refused on the spot as the library does by default.
    ub_ctx_set_option(ctx.get(), "local-zone:", "test. transparent");
    ub_ctx_set_option(ctx.get(), "local-zone:", "home.arpa. transparent");
    rc = ub_ctx_set_fwd(ctx.get(), forward.c_str());
  } else {
    rc = ub_ctx_resolvconf(ctx.get(), nullptr);
    if (rc == 0) ub_ctx_hosts(ctx.get(), nullptr);
  }
  if (rc == 0 && validate) {
    std::string anchor = settings_.trust_anchor;
    // The configured anchor wins over the system's root key. With neither, the lookup still runs,
    // but no answer can come back as secure.
    if (anchor.empty() && std::filesystem::exists(kRootAnchor)) anchor = kRootAnchor;
    if (!anchor.empty()) rc = ub_ctx_add_ta_file(ctx.get(), anchor.c_str());
    // Answers whose signatures fail are still returned, marked bogus.
    if (rc == 0) ub_ctx_set_option(ctx.get(), "val-permissive-mode:", "yes");
  }
  if (rc != 0) {
    out.error = std::string("the resolver could not be set up: ") + ub_strerror(rc);
    return out;
  }

  Pending pending;
  int id = 0;
  rc = ub_resolve_async(ctx.get(), name.c_str(), type, 1 /* IN */, &pending, on_result, &id);
  if (rc != 0) {
    out.error = std::string("the lookup could not start: ") + ub_strerror(rc);
    return out;
  }
  auto deadline = std::chrono::steady_clock::now() + timeout_;
  while (!pending.done) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // Cancelling keeps the callback from writing to pending, which ends with this function.
      ub_cancel(ctx.get(), id);
      out.status = DnsAnswer::Status::timeout;
      return out;
    }
    pollfd fd{ub_fd(ctx.get()), POLLIN, 0};
    // Waits for at most 200 ms at a time, so with 350 ms left it wakes at least once before the
    // deadline. The return value doesn't matter, since ub_process runs either way and the loop
    // checks done and the time again.
    poll(&fd, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 200)));
    ub_process(ctx.get());
  }
  // Takes ownership before any check, so the result is freed on every path below.
  Result result(pending.result, ub_resolve_free);
  if (pending.err != 0 || !result) {
    out.error = std::string("the lookup failed: ") + ub_strerror(pending.err);
    return out;
  }
  out.secure = result->secure != 0;
  out.bogus = result->bogus != 0;
  // Tested before rcode, because a missing name is itself a nonzero code and would otherwise be
  // reported as a server error.
  if (result->nxdomain) {
    out.status = DnsAnswer::Status::no_domain;
  } else if (result->rcode != 0) {
    out.error = "the DNS server answered with error code " + std::to_string(result->rcode);
  } else if (!result->havedata) {
    out.status = DnsAnswer::Status::no_data;
  } else {
    out.records = answer_records(static_cast<const unsigned char*>(result->answer_packet),
                                 result->answer_len, type);
    // A reply can hold data and still yield no readable record of this type; that counts as no
    // data.
    out.status = out.records.empty() ? DnsAnswer::Status::no_data : DnsAnswer::Status::ok;
  }
  return out;
}

DnsAnswer Resolver::txt(const std::string& name) const { return lookup(name, ns_t_txt, false); }
DnsAnswer Resolver::mx(const std::string& name) const { return lookup(name, ns_t_mx, false); }

DnsAnswer Resolver::addresses(const std::string& name) const {
  DnsAnswer v4 = lookup(name, ns_t_a, false);
  // A missing name is missing for IPv6 too, and after a timeout a second query could double the
  // wait.
  if (v4.status == DnsAnswer::Status::timeout || v4.status == DnsAnswer::Status::no_domain)
    return v4;
  DnsAnswer v6 = lookup(name, ns_t_aaaa, false);
  // One address family is enough. When both fail, the IPv4 outcome is the one reported.
  if (!v4.ok()) return v6.ok() ? v6 : v4;
  v4.records.insert(v4.records.end(), v6.records.begin(), v6.records.end());
  return v4;
}

DnsAnswer Resolver::validated(const std::string& name, int type) const {
  return lookup(name, type, true);
}

std::vector<MxHost> Resolver::mx_hosts(const DnsAnswer& answer) {
  std::vector<MxHost> hosts;
  for (const std::string& record : answer.records) {
    std::istringstream in(record);
    MxHost host;
    if (in >> host.preference >> host.host) hosts.push_back(host);
  }
  // The lowest preference comes first, and hosts with equal preference keep the order of the
  // answer.
  std::stable_sort(hosts.begin(), hosts.end(),
                   [](const MxHost& a, const MxHost& b) { return a.preference < b.preference; });
  return hosts;
}

// Upper case is refused, so callers have to lower the name first.
bool valid_domain_name(const std::string& name) {
  if (name.empty() || name.size() > 253) return false;
  std::size_t labels = 0;
  std::size_t start = 0;
  // Running up to and including size() makes a trailing dot count as an empty label, so
  // "example.com." is refused.
  while (start <= name.size()) {
    std::size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    std::string_view label(name.data() + start, dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
      return false;
    for (unsigned char c : label)
      if (!(std::islower(c) || std::isdigit(c) || c == '-' || c == '_')) return false;
    ++labels;
    start = dot + 1;
  }
  // A single label such as "localhost" is not enough.
  return labels >= 2;
}

}  // namespace workspace::domains
