/*
 * Keeps one process-wide NetworkOptions, built on the first call and shared by reference.
 */
#include "base/network_options.h"

namespace workspace {

NetworkOptions& network_options() {
  static NetworkOptions options;
  return options;
}

}  // namespace workspace
