#include "http/tls.h"

#include <stdexcept>

namespace workspace {

TlsFiles ensure_tls_files(const std::filesystem::path&) {
  throw std::runtime_error("HTTPS is not available yet");
}

}  // namespace workspace
