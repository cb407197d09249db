#pragma once

#include <glib-object.h>

#include <memory>

namespace workspace::mime {

// Owns one GObject reference; releases it with g_object_unref.
struct GObjectUnref {
  void operator()(void* object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// Owns a g_malloc'd buffer.
struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using GString = std::unique_ptr<char, GFree>;

// Initialises GMime once per process; safe to call from any thread.
void ensure_gmime();

}  // namespace workspace::mime
