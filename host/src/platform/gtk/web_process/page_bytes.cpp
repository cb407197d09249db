// Loaded by WebKit into the web process. Hands large byte answers of the
// host's commands to the app page as ArrayBuffers in one message each: the
// scheme answer path copies an answer 8 KiB at a time, one message between
// the processes per piece, which caps it far below what the host's HTTP
// client delivers.
//
// The host sends a page message `kMessage` with (id, size) and a memory
// file holding the bytes; this module copies them out into an ArrayBuffer
// for the function the host's page script defines on the app page's window
// (`kReceiver`), then replies. The host answers the
// command itself only after that reply, so the page always has the bytes
// when it reads the answer. Only the top frame of the app's origin (given
// by the host at start) ever receives anything.
#include <gio/gunixfdlist.h>
#include <jsc/jsc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string>

#include "platform/gtk/web_process/page_bytes_protocol.h"

namespace {

using corvane::platform::page_bytes::kMessage;
using corvane::platform::page_bytes::kReceiver;

std::string& app_origin_prefix() {
  static std::string prefix;
  return prefix;
}

bool on_app_page(WebKitWebPage* page) {
  const gchar* uri = webkit_web_page_get_uri(page);
  const auto& prefix = app_origin_prefix();
  return uri != nullptr && !prefix.empty() && std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

// True when the page's receiver took the bytes.
bool deliver(WebKitWebPage* page, guint32 id, const void* data, gsize size) {
  // Deprecated in the 4.1 API without a replacement for the top frame's
  // context outside of its window-object-cleared signal.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
#pragma GCC diagnostic pop
  if (frame == nullptr) return false;
  JSCContext* context = webkit_frame_get_js_context(frame);
  if (context == nullptr) return false;
  bool delivered = false;
  JSCValue* receiver = jsc_context_get_value(context, kReceiver);
  if (receiver != nullptr && jsc_value_is_function(receiver)) {
    // One copy into memory the engine allocates itself: it refuses to wrap
    // outside memory as an ArrayBuffer.
    JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
    JSCValue* buffer = nullptr;
    if (array != nullptr) {
      if (size > 0) std::memcpy(jsc_value_typed_array_get_data(array, nullptr), data, size);
      buffer = jsc_value_typed_array_get_buffer(array);
      g_object_unref(array);
    }
    if (buffer != nullptr) {
      JSCValue* result =
          jsc_value_function_call(receiver, G_TYPE_UINT, id, JSC_TYPE_VALUE, buffer, G_TYPE_NONE);
      delivered = result != nullptr && jsc_context_get_exception(context) == nullptr;
      if (result != nullptr) g_object_unref(result);
      jsc_context_clear_exception(context);
      g_object_unref(buffer);
    }
  }
  if (receiver != nullptr) g_object_unref(receiver);
  g_object_unref(context);
  return delivered;
}

// The bytes of the message's memory file, mapped for reading.
class MappedBytes {
 public:
  MappedBytes(WebKitUserMessage* message, guint64 size) {
    GUnixFDList* files = webkit_user_message_get_fd_list(message);
    if (files == nullptr || g_unix_fd_list_get_length(files) != 1) return;
    const int fd = g_unix_fd_list_get(files, 0, nullptr);
    if (fd < 0) return;
    struct stat file {};
    // A file shorter than it is said to be would fault when read.
    if (fstat(fd, &file) == 0 && static_cast<guint64>(file.st_size) >= size) {
      if (size == 0) {
        ok_ = true;
      } else {
        void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
        if (map != MAP_FAILED) {
          data_ = map;
          size_ = size;
          ok_ = true;
        }
      }
    }
    close(fd);
  }
  ~MappedBytes() {
    if (data_ != nullptr) munmap(data_, size_);
  }
  MappedBytes(const MappedBytes&) = delete;
  MappedBytes& operator=(const MappedBytes&) = delete;
  bool ok() const { return ok_; }
  const void* data() const { return data_; }
  gsize size() const { return size_; }

 private:
  void* data_ = nullptr;
  gsize size_ = 0;
  bool ok_ = false;
};

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kMessage) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ut)")) ||
      !on_app_page(page))
    return FALSE;  // the host then answers through the scheme as usual
  guint32 id = 0;
  guint64 size = 0;
  g_variant_get(parameters, "(ut)", &id, &size);
  MappedBytes bytes(message, size);
  if (!bytes.ok() || !deliver(page, id, bytes.data(), bytes.size())) return FALSE;
  webkit_user_message_send_reply(message, webkit_user_message_new(kMessage, nullptr));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(&on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* user_data) {
  if (user_data == nullptr ||
      !g_variant_is_of_type(const_cast<GVariant*>(user_data), G_VARIANT_TYPE_STRING))
    return;
  app_origin_prefix() = g_variant_get_string(const_cast<GVariant*>(user_data), nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(&on_page_created), nullptr);
}
