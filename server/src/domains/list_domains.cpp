/*
 * Lists the domains of the caller's tenant, each rendered by domain_json with its DNS records.
 */
#include "domains/endpoints.h"

namespace workspace::domains {

Json list_domains(http::JsonCall& call) {
  Json list = Json::array();
  for (const Domain& d : call.app.users().tenant_domains(call.user().tenant_id))
    list.push_back(domain_json(call.app, d));
  return {{"domains", list}};
}

}  // namespace workspace::domains
