#pragma once

// A category as Category/get and Category/set show it.

#include "jmap/mail_common.h"

namespace workspace::jmap {

inline Json category_json(const mail::Category& c) {
  return Json{
      {"id", c.id}, {"name", c.name}, {"color", string_or_null(c.color)}, {"keyword", c.keyword()}};
}

}  // namespace workspace::jmap
