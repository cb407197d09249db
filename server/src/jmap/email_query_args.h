#pragma once

// The query plan of Email/query and Email/queryChanges arguments.

#include "jmap/methods.h"
#include "mail/query.h"

namespace workspace::jmap {

// filter, sort and collapseThreads of `args`, limited to what `access` sees.
// Throws MethodError (invalidArguments, unsupportedFilter, unsupportedSort).
mail::EmailQueryPlan query_plan(const Json& args, const std::string& account,
                                const mail::Access& access);

}  // namespace workspace::jmap
