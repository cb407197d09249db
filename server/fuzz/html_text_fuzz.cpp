// HTML bodies of received mail turned into text (previews, the search index).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mime/html_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view html(reinterpret_cast<const char*>(data), size);
  std::string text = workspace::mime::html_to_text(html);
  // The text is never longer than a bounded multiple of the markup.
  if (text.size() > 4 * size + 64) __builtin_trap();
  return 0;
}
