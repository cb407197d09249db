#include <iostream>
#include <string>

#include "platform/gtk/window.h"

int main() {
  std::string result;
  std::string error;
#ifdef CORVANE_SELFTEST
  const std::string probe = "document.title";
#else
  const std::string probe;
#endif
  if (!corvane::run_window("<!doctype html><title>corvane</title>", probe, result, error)) {
    std::cerr << "error while running the corvane desktop app: " << error << "\n";
    return 1;
  }
#ifdef CORVANE_SELFTEST
  const bool ok = result == "corvane";
  std::cout << (ok ? "PASS" : "FAIL") << " window shows the page (" << result << ")\n";
  std::cout << (ok ? 1 : 0) << " passed, " << (ok ? 0 : 1) << " failed\n";
  return ok ? 0 : 1;
#else
  return 0;
#endif
}
