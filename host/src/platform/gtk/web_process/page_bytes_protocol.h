#pragma once

#include "platform/shell.h"

// What the window and its web-process module agree on: the page message
// that carries a byte answer (an id and the bytes, GVariant "(uay)") to the
// app page's receiver (`kPageBytesReceiver`).
namespace corvane::platform::page_bytes {

inline constexpr const char* kMessage = "corvane.page-bytes";
inline constexpr const char* kReceiver = kPageBytesReceiver;

}  // namespace corvane::platform::page_bytes
