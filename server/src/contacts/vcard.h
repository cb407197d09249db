#pragma once

// vCard files in and out, through the GNOME address book's own vCard code
// (libebook-contacts' EVCard): versions 2.1, 3.0 and 4.0 as address books
// write them, with folded lines, quoted-printable and Base64 values,
// charsets, grouped properties and TYPE parameters in their several forms.

#include <string>
#include <string_view>
#include <vector>

#include "contacts/contact.h"

namespace workspace::contacts {

struct ParsedCards {
  std::vector<Contact> cards;  // usable cards, in file order
  std::size_t unusable = 0;    // cards that name nobody, are cut off or too large
};

// Reads every card of a file. A card that cannot be used is counted, never
// half-read.
ParsedCards parse_vcards(std::string_view text);

// vCard 3.0 text of the contacts, one card each, CRLF line ends.
std::string to_vcards(const std::vector<Contact>& contacts);

}  // namespace workspace::contacts
