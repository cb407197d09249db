#pragma once

#include "platform/shell.h"

// What the window and its web-process module agree on: the page message
// that carries a byte answer to the app page's receiver
// (`kPageBytesReceiver`): GVariant "(ut)", the answer's id and size, with one
// memory file in the message's descriptor list that holds the bytes.
namespace corvane::platform::page_bytes {

inline constexpr const char* kMessage = "corvane.page-bytes";
inline constexpr const char* kReceiver = kPageBytesReceiver;

}  // namespace corvane::platform::page_bytes
