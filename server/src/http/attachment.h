#pragma once

#include <string>

namespace workspace::http {

// A Content-Disposition value that makes a browser save the answer under
// `name`: an ASCII fallback and the exact UTF-8 name (RFC 6266).
std::string attachment_disposition(const std::string& name);

}  // namespace workspace::http
