#include "seed/demo.h"

namespace workspace {

std::string seed_demo(App&) { return ""; }

}  // namespace workspace
