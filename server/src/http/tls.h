#pragma once

#include <filesystem>

namespace workspace {

struct TlsFiles {
  std::filesystem::path ca_cert;      // ca.pem: trusted by the desktop host's local build
  std::filesystem::path server_cert;  // server.pem
  std::filesystem::path server_key;   // server.key (0600)
};

// Makes sure <dir> holds a local CA and a server certificate for localhost,
// 127.0.0.1 and ::1 signed by it; creates them on first start and renews the
// server certificate when it is missing or about to expire. Throws
// std::runtime_error on failure.
TlsFiles ensure_tls_files(const std::filesystem::path& dir);

}  // namespace workspace
