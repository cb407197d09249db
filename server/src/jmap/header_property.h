#pragma once

// `header:Name[:asForm][:all]` properties of Email and EmailBodyPart: parsing
// the property name, reading a header in a form, and writing one on create.

#include <optional>
#include <string>
#include <vector>

#include "jmap/engine.h"
#include "mime/message.h"

namespace workspace::jmap {

enum class HeaderForm { raw, text, addresses, grouped_addresses, message_ids, date, urls };

struct HeaderProperty {
  std::string name;  // the field name as asked
  HeaderForm form = HeaderForm::raw;
  bool all = false;
};

// Parses a property name that starts with "header:"; nothing when it is not a
// valid one (bad field name, unknown form, a form the field cannot take).
std::optional<HeaderProperty> parse_header_property(const std::string& property);

// The value of the property for these fields: the last field of that name (or
// every one with :all), in the form asked.
Json header_value(const std::vector<mime::HeaderField>& fields, const HeaderProperty& property);

// Encodes one value given on create; nothing when it does not fit the form.
std::optional<std::string> encode_header_value(const Json& value, HeaderForm form);

// The JSON of an address list and back (`name` null when empty).
Json addresses_json(const std::vector<mime::Address>& list);

}  // namespace workspace::jmap
