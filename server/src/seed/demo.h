#pragma once

#include <string>

#include "app/app.h"

namespace workspace {

// Creates the demo tenant and accounts when missing (idempotent), then runs
// the registered demo seed steps not yet run in this data folder. Returns the
// account listing written to <data>/demo-accounts.txt.
std::string seed_demo(App& app);

}  // namespace workspace
