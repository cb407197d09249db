#pragma once

// The domain endpoints, one file each; routes.cpp registers them. All are for
// administrators of a tenant and act on that tenant's domains; each change
// writes its audit entry in the same transaction.
//
//   GET  /admin/domains              -> {domains: [AdminDomain]}
//   POST /admin/domains              {domain} -> AdminDomain          domain.register
//   POST /admin/domains/verify       {domain} -> {verified, domain}   domain.verify
//   POST /admin/domains/delete       {domain}                         domain.delete
//   POST /admin/domains/dkim/rotate  {domain} -> AdminDomain          domain.dkim.rotate
//   GET  /admin/security/checks      -> {domain, checks: [{key, title, status, detail}]}

#include "domains/domains.h"

namespace workspace::domains {

Json list_domains(http::JsonCall& call);
Json create_domain(http::JsonCall& call);
Json verify_domain(http::JsonCall& call);
Json delete_domain(http::JsonCall& call);
Json rotate_dkim(http::JsonCall& call);
Json security_checks(http::JsonCall& call);

}  // namespace workspace::domains
