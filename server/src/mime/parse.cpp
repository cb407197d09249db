/*
 * Turns the raw bytes of a mail message into a ParsedMessage, and fetches the decoded content of a
 * single part on demand. Both entry points parse with GMime and walk the MIME tree in the same
 * depth-first order, which keeps a part id from one call valid in the other for the same bytes.
 * parse_message records the leaves in parts, then sorts their indexes into text, HTML and
 * attachment lists and derives the preview from the bodies. Input from which GMime can construct
 * no message is treated as one plain-text part.
 */
#include <gmime/gmime.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <mutex>

#include "mime/gobject_ptr.h"
#include "mime/html_text.h"
#include "mime/message.h"

namespace workspace::mime {

// g_mime_init has to run before other GMime calls; call_once makes concurrent first callers wait
// until it has finished.
void ensure_gmime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

std::string to_valid_utf8(std::string_view bytes) {
  // Validation with an explicit length also rejects NUL bytes, so these become U+FFFD below and
  // the repaired result can be read as a C string without being cut short.
  if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr))
    return std::string(bytes);
  GString fixed(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
  return fixed ? std::string(fixed.get()) : std::string();
}

namespace {

constexpr const char* kListHeaders[] = {"List-Id",          "List-Help", "List-Subscribe",
                                        "List-Unsubscribe", "List-Post", "List-Owner",
                                        "List-Archive"};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string safe(const char* s) { return s ? to_valid_utf8(s) : std::string(); }

// Converts body bytes to UTF-8, trying the declared charset first. For the bytes 63 61 66 E9
// declared as utf-8, validation fails, the charset is switched to windows-1252 and the result is
// "café".
std::string decode_charset(const std::string& bytes, std::string charset) {
  charset = lower(charset);
  bool valid = g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
  if (charset.empty() || charset == "utf-8" || charset == "utf8" || charset == "us-ascii" ||
      charset == "ascii") {
    if (valid) return bytes;
    charset = "windows-1252";  // the usual truth behind undeclared 8-bit text
  }
  gsize written = 0;
  GError* error = nullptr;
  GString converted(g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8",
                              charset.c_str(), nullptr, &written, &error));
  if (error) g_error_free(error);
  if (converted) return to_valid_utf8(std::string_view(converted.get(), written));
  // Reached when the converter does not know the charset or the bytes do not fit it. Bytes that
  // are already valid UTF-8 are kept; others get one retry, and the windows-1252 test ends the
  // recursion.
  if (!valid && charset != "windows-1252") return decode_charset(bytes, "windows-1252");
  return to_valid_utf8(bytes);
}

// Writing through the data wrapper undoes the transfer encoding, such as base64. The byte array
// belongs to the memory stream, so it is copied before mem goes out of scope.
std::string decoded_bytes(GMimePart* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (!content) return {};
  GPtr<GMimeStream> mem(g_mime_stream_mem_new());
  g_mime_data_wrapper_write_to_stream(content, mem.get());
  GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
  return std::string(reinterpret_cast<const char*>(array->data), array->len);
}

std::string object_to_string(GMimeObject* object) {
  GPtr<GMimeStream> mem(g_mime_stream_mem_new());
  g_mime_object_write_to_stream(object, g_mime_format_options_get_default(), mem.get());
  GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
  return std::string(reinterpret_cast<const char*>(array->data), array->len);
}

// Falls back to text/plain, the MIME default, so the result is not empty; parse_message relies on
// this to read an empty Node type as "no body".
std::string media_type(GMimeObject* object) {
  GMimeContentType* ct = g_mime_object_get_content_type(object);
  if (!ct) return "text/plain";
  GString type(g_mime_content_type_get_mime_type(ct));
  return type ? lower(type.get()) : "text/plain";
}

// Tree node used while computing textBody/htmlBody/attachments.
struct Node {
  std::string type;
  std::string disposition;
  std::string name;
  std::vector<Node> children;
  std::optional<std::size_t> leaf;  // index into parts for leaves
  std::vector<HeaderField> headers;
};

// The fields of one object with their offsets in the message.
std::vector<std::pair<std::int64_t, HeaderField>> placed_fields(GMimeObject* object) {
  std::vector<std::pair<std::int64_t, HeaderField>> out;
  GMimeHeaderList* list = object ? g_mime_object_get_header_list(object) : nullptr;
  int count = list ? g_mime_header_list_get_count(list) : 0;
  for (int i = 0; i < count; ++i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
    std::string raw = safe(g_mime_header_get_raw_value(h));
    while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.pop_back();
    out.push_back({g_mime_header_get_offset(h), {safe(g_mime_header_get_name(h)), std::move(raw)}});
  }
  return out;
}

// Every field of the top level in order: GMime keeps the Content-* fields
// with the body part and the rest with the message.
std::vector<HeaderField> top_level_fields(GMimeMessage* message) {
  auto fields = placed_fields(GMIME_OBJECT(message));
  auto content = placed_fields(g_mime_message_get_mime_part(message));
  fields.insert(fields.end(), content.begin(), content.end());
  // Offsets restore the written order across the two lists: message fields at 0 and 80 and a part
  // field at 40 come out as 0, 40, 80. With equal offsets the message's fields stay first.
  std::stable_sort(fields.begin(), fields.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<HeaderField> out;
  for (auto& f : fields) out.push_back(std::move(f.second));
  return out;
}

std::vector<HeaderField> header_fields(GMimeObject* object) {
  std::vector<HeaderField> out;
  GMimeHeaderList* list = g_mime_object_get_header_list(object);
  int count = list ? g_mime_header_list_get_count(list) : 0;
  for (int i = 0; i < count; ++i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
    std::string raw = safe(g_mime_header_get_raw_value(h));
    while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.pop_back();
    out.push_back({safe(g_mime_header_get_name(h)), std::move(raw)});
  }
  return out;
}

// A leaf's disposition is blanked here because its BodyPart already holds it.
StructureNode structure_of(const Node& n) {
  StructureNode out{n.type, n.leaf ? std::string() : n.disposition, n.leaf, n.headers, {}};
  for (const Node& c : n.children) out.children.push_back(structure_of(c));
  return out;
}

// Walks the MIME tree depth first. The leaf callback receives every leaf object
// with its sequential part id and returns the index of the recorded part.
Node walk(GMimeObject* object, int& counter,
          const std::function<std::size_t(GMimeObject*, const std::string&)>& on_leaf,
          int depth = 0) {
  Node node;
  node.type = media_type(object);
  node.headers = header_fields(object);
  if (GMimeContentDisposition* d = g_mime_object_get_content_disposition(object))
    node.disposition = lower(safe(g_mime_content_disposition_get_disposition(d)));
  // The limit bounds recursion on deeply nested input: a multipart at depth 64 goes to on_leaf and
  // its children are not visited. An embedded message is not a multipart either, so it stays one
  // leaf.
  if (GMIME_IS_MULTIPART(object) && depth < 64) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    int count = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < count; ++i)
      node.children.push_back(
          walk(g_mime_multipart_get_part(multipart, i), counter, on_leaf, depth + 1));
    // parse_structure recognises containers by the "multipart/" prefix and reads the subtype after
    // it, so a container declared with another type is renamed.
    if (node.type.rfind("multipart/", 0) != 0) node.type = "multipart/mixed";
    return node;
  }
  // The counter is shared through the recursion and containers do not advance it:
  // mixed{alternative{plain, html}, pdf} gives the ids 1, 2 and 3.
  std::string id = std::to_string(++counter);
  node.leaf = on_leaf(object, id);
  return node;
}

bool inline_media(const std::string& type) {
  return type.rfind("image/", 0) == 0 || type.rfind("audio/", 0) == 0 ||
         type.rfind("video/", 0) == 0;
}

using Ids = std::vector<std::size_t>;

// The body-structure rules of RFC 8621, section 4.1.4. A null list stands for
// a body kind that no longer collects parts at this level.
void parse_structure(const std::vector<Node>& nodes, const std::string& multipart_type,
                     bool in_alternative, Ids* html, Ids* text, Ids& attachments,
                     const std::vector<BodyPart>& parts) {
  // Sizes on entry let the end of the function tell which body kind gained parts at this level; -1
  // marks a null list.
  long text_len = text ? static_cast<long>(text->size()) : -1;
  long html_len = html ? static_cast<long>(html->size()) : -1;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Node& n = nodes[i];
    bool multipart = n.type.rfind("multipart/", 0) == 0;
    bool has_name = n.leaf && !parts[*n.leaf].name.empty();
    // The first child of a container may be body content even with a file name. Later children
    // qualify only outside related, and text only when unnamed: in mixed, a second text/plain
    // named notes.txt is an attachment, while an unnamed footer is body text.
    bool is_inline =
        n.disposition != "attachment" &&
        (n.type == "text/plain" || n.type == "text/html" || inline_media(n.type)) &&
        (i == 0 || (multipart_type != "related" && (inline_media(n.type) || !has_name)));
    if (multipart) {
      // The list pointers are passed by value, so a nested level that sets one to null does not
      // close that list for its caller.
      std::string sub = n.type.substr(10);
      parse_structure(n.children, sub, in_alternative || sub == "alternative", html, text,
                      attachments, parts);
    } else if (is_inline && n.leaf) {
      // Direct children of an alternative are renderings of the same content, so each goes only to
      // the list of its own kind; an image fits neither and becomes an attachment.
      if (multipart_type == "alternative") {
        if (n.type == "text/plain" && text)
          text->push_back(*n.leaf);
        else if (n.type == "text/html" && html)
          html->push_back(*n.leaf);
        else
          attachments.push_back(*n.leaf);
        continue;
      }
      // Within one branch of an alternative a text leaf fixes the branch's kind. In
      // alternative{plain, related{html, image}} the html leaf sets text to null, so the HTML does
      // not join the text list. Outside an alternative a leaf joins both lists.
      if (in_alternative) {
        if (n.type == "text/plain") html = nullptr;
        if (n.type == "text/html") text = nullptr;
      }
      if (text) text->push_back(*n.leaf);
      if (html) html->push_back(*n.leaf);
      // With one list closed, inline media is missing from that body, so it is listed as an
      // attachment as well.
      if ((!text || !html) && inline_media(n.type)) attachments.push_back(*n.leaf);
    } else if (n.leaf) {
      attachments.push_back(*n.leaf);
    }
  }
  // When the alternative yielded only one kind, its parts are copied to the other list. With HTML
  // alone, text stays at size 0 while html grows from 0 to 1, so the HTML index is appended to
  // text. Both new sizes are taken before any copying, so the second test is not affected by the
  // first.
  if (multipart_type == "alternative" && text && html) {
    long tl = static_cast<long>(text->size()), hl = static_cast<long>(html->size());
    if (text_len == tl && html_len != hl)
      for (long i = html_len; i < hl; ++i) text->push_back((*html)[static_cast<std::size_t>(i)]);
    if (html_len == hl && text_len != tl)
      for (long i = text_len; i < tl; ++i) html->push_back((*text)[static_cast<std::size_t>(i)]);
  }
}

// Groups are flattened into their members and the group name is dropped; entries with neither name
// nor address are skipped.
void add_addresses(InternetAddressList* list, std::vector<Address>& out) {
  if (!list) return;
  int n = internet_address_list_length(list);
  for (int i = 0; i < n; ++i) {
    InternetAddress* a = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(a)) {
      add_addresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), out);
    } else if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
      Address addr;
      addr.name = safe(internet_address_get_name(a));
      addr.email = safe(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)));
      if (!addr.email.empty() || !addr.name.empty()) out.push_back(std::move(addr));
    }
  }
}

std::vector<std::string> message_ids(const char* header) {
  std::vector<std::string> out;
  if (!header) return out;
  GMimeReferences* refs = g_mime_references_parse(nullptr, header);
  if (!refs) return out;
  for (int i = 0; i < g_mime_references_length(refs); ++i)
    if (const char* id = g_mime_references_get_message_id(refs, i)) out.push_back(safe(id));
  g_mime_references_free(refs);
  return out;
}

std::string header(GMimeObject* object, const char* name) {
  return safe(g_mime_object_get_header(object, name));
}

// Turns each whitespace run into one space and stops after max_chars characters. A space is
// written only once another character follows, so both ends come out trimmed. With a limit of 3,
// "a  b c" gives "a b".
std::string collapse_whitespace(std::string_view text, std::size_t max_chars) {
  std::string out;
  bool space = false;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size() && chars < max_chars; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isspace(c)) {
      space = !out.empty();
      continue;
    }
    if (space) {
      out += ' ';
      ++chars;
      space = false;
    }
    out += static_cast<char>(c);
    // UTF-8 continuation bytes are not counted. If a lead byte uses up the limit, the loop ends
    // before the rest of that character arrives, which is why the tail is trimmed below.
    if ((c & 0xC0) != 0x80) ++chars;
  }
  // Cut any trailing partial character.
  while (!out.empty() && !g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr))
    out.pop_back();
  return out;
}

// Scans the URIs between angle brackets and keeps the first mailto and the first http(s) one. An
// unclosed bracket ends the scan with what was found so far.
std::optional<ListUnsubscribe> list_unsubscribe(GMimeObject* object) {
  const char* raw = g_mime_object_get_header(object, "List-Unsubscribe");
  if (!raw) return std::nullopt;
  std::string value = safe(raw);
  ListUnsubscribe info;
  std::size_t pos = 0;
  while ((pos = value.find('<', pos)) != std::string::npos) {
    auto end = value.find('>', pos);
    if (end == std::string::npos) break;
    // Folding can leave whitespace inside a long URI, so it is removed before the scheme is
    // compared. The lower-case copy serves only for matching; the stored URI keeps its case.
    std::string uri = value.substr(pos + 1, end - pos - 1);
    uri.erase(
        std::remove_if(uri.begin(), uri.end(), [](unsigned char c) { return std::isspace(c); }),
        uri.end());
    std::string l = lower(uri);
    if (l.rfind("mailto:", 0) == 0 && info.mailto.empty()) info.mailto = uri;
    if ((l.rfind("https://", 0) == 0 || l.rfind("http://", 0) == 0) && info.http.empty())
      info.http = uri;
    pos = end + 1;
  }
  // One-click needs both the token in List-Unsubscribe-Post and an https URI. As info.http holds
  // the first web URI, an https one listed after an http one does not count.
  std::string post = lower(header(object, "List-Unsubscribe-Post"));
  info.one_click = post.find("list-unsubscribe=one-click") != std::string::npos &&
                   lower(info.http).rfind("https://", 0) == 0;
  if (info.mailto.empty() && info.http.empty()) return std::nullopt;
  return info;
}

// Every Authentication-Results field of the top level, topmost first.
std::vector<AuthResults> auth_results(const std::vector<HeaderField>& fields) {
  // Fields that parse_auth_results gives no result for are left out, so positions here need not
  // match positions among the headers.
  std::vector<AuthResults> out;
  for (const auto& field : fields)
    if (lower(field.name) == "authentication-results")
      if (auto r = parse_auth_results(field.raw)) out.push_back(*r);
  return out;
}

// Reads the input as one message, not as an mbox. The caller owns the returned reference and holds
// it in a GPtr; null means that no message could be constructed.
GMimeMessage* parse_raw(std::string_view raw) {
  ensure_gmime();
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.data(), raw.size()));
  GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  return g_mime_parser_construct_message(parser.get(), nullptr);
}

// Fills one BodyPart from a leaf object; the content is kept only for text.
BodyPart describe_leaf(GMimeObject* object, const std::string& id, bool keep_text) {
  BodyPart p;
  p.part_id = id;
  p.type = media_type(object);
  if (GMimeContentDisposition* d = g_mime_object_get_content_disposition(object))
    p.disposition = lower(safe(g_mime_content_disposition_get_disposition(d)));
  std::string cid = safe(g_mime_object_get_content_id(object));
  if (cid.size() >= 2 && cid.front() == '<' && cid.back() == '>')
    cid = cid.substr(1, cid.size() - 2);
  p.cid = cid;
  p.location = header(object, "Content-Location");
  std::string language = header(object, "Content-Language");
  // Splits on commas, dropping whitespace and empty tags: "fr, ,en" gives fr and en.
  for (std::size_t pos = 0; pos < language.size();) {
    auto comma = language.find(',', pos);
    std::string tag = language.substr(pos, comma == std::string::npos ? comma : comma - pos);
    tag.erase(
        std::remove_if(tag.begin(), tag.end(), [](unsigned char c) { return std::isspace(c); }),
        tag.end());
    if (!tag.empty()) p.language.push_back(tag);
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  // An embedded message is not a GMimePart, so it is handled before that check. Its size is that
  // of the serialised message, the same bytes extract_part returns. Without a file name the inner
  // subject supplies one: "Plans" gives Plans.eml, an empty subject message.eml.
  if (GMIME_IS_MESSAGE_PART(object)) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    std::string bytes = inner ? object_to_string(GMIME_OBJECT(inner)) : std::string();
    p.size = bytes.size();
    if (GMimeContentDisposition* d = g_mime_object_get_content_disposition(object))
      p.name = safe(g_mime_content_disposition_get_parameter(d, "filename"));
    if (p.name.empty() && inner) {
      std::string subject = safe(g_mime_message_get_subject(inner));
      p.name = (subject.empty() ? std::string("message") : subject) + ".eml";
    }
    return p;
  }
  if (!GMIME_IS_PART(object)) return p;
  GMimePart* part = GMIME_PART(object);
  p.name = safe(g_mime_part_get_filename(part));
  std::string bytes = decoded_bytes(part);
  p.size = bytes.size();
  if (GMimeContentType* ct = g_mime_object_get_content_type(object))
    p.charset = safe(g_mime_content_type_get_parameter(ct, "charset"));
  // Text marked as an attachment keeps is_text false, and parse_message's final filter then keeps
  // it out of the body lists. extract_part turns keep_text off because it returns the bytes in
  // their own charset.
  if (keep_text && (p.type == "text/plain" || p.type == "text/html") &&
      p.disposition != "attachment") {
    p.is_text = true;
    p.text = decode_charset(bytes, p.charset);
  }
  return p;
}

}  // namespace

ParsedMessage parse_message(std::string_view raw) {
  ParsedMessage out;
  GPtr<GMimeMessage> message(parse_raw(raw));
  if (!message) {
    // Not even a header block: keep the bytes as one plain-text body.
    BodyPart p;
    // extract_part answers to the same id when no message can be constructed.
    p.part_id = "1";
    p.type = "text/plain";
    p.is_text = true;
    p.text = to_valid_utf8(raw);
    p.size = raw.size();
    out.parts.push_back(p);
    out.text_body.push_back(0);
    out.structure = StructureNode{"text/plain", "", 0, {}, {}};
    out.preview = collapse_whitespace(p.text, 256);
    return out;
  }
  GMimeObject* root = GMIME_OBJECT(message.get());
  // Has to be filled before the authentication results and the root node's headers, which are both
  // taken from it.
  out.headers = top_level_fields(message.get());
  out.subject = safe(g_mime_message_get_subject(message.get()));
  add_addresses(g_mime_message_get_from(message.get()), out.from);
  add_addresses(g_mime_message_get_sender(message.get()), out.sender);
  add_addresses(g_mime_message_get_to(message.get()), out.to);
  add_addresses(g_mime_message_get_cc(message.get()), out.cc);
  add_addresses(g_mime_message_get_bcc(message.get()), out.bcc);
  add_addresses(g_mime_message_get_reply_to(message.get()), out.reply_to);
  if (const char* id = g_mime_message_get_message_id(message.get())) {
    std::string mid = safe(id);
    if (!mid.empty()) out.message_id.push_back(mid);
  }
  out.in_reply_to = message_ids(g_mime_object_get_header(root, "In-Reply-To"));
  out.references = message_ids(g_mime_object_get_header(root, "References"));
  if (GDateTime* date = g_mime_message_get_date(message.get()))
    out.sent_at = g_date_time_to_unix(date);
  out.list_unsubscribe = list_unsubscribe(root);
  out.authentication_results = auth_results(out.headers);
  std::string auto_submitted = lower(header(root, "Auto-Submitted"));
  std::string precedence = lower(header(root, "Precedence"));
  out.auto_submitted = (!auto_submitted.empty() && auto_submitted != "no") ||
                       precedence == "bulk" || precedence == "list" || precedence == "junk";
  // Any list header marks list mail: List-Id (RFC 2919) and every one of
  // RFC 2369's, whether or not their values can be used.
  out.is_list = std::any_of(
      std::begin(kListHeaders), std::end(kListHeaders),
      [&](const char* name) { return g_mime_object_get_header(root, name) != nullptr; });

  // Without a body object top keeps an empty type, so nothing is passed to parse_structure and the
  // body and attachment lists stay empty.
  Node top;
  if (GMimeObject* body = g_mime_message_get_mime_part(message.get())) {
    int counter = 0;
    top = walk(body, counter, [&](GMimeObject* leaf, const std::string& id) {
      out.parts.push_back(describe_leaf(leaf, id, true));
      return out.parts.size() - 1;
    });
  }
  // The root part is the message itself: it carries every top-level field.
  top.headers = out.headers;
  out.structure = structure_of(top);
  Ids html, text;
  std::vector<Node> nodes;
  if (!top.type.empty()) nodes.push_back(top);
  // The root is judged as the first child of an assumed mixed container, so a message that is a
  // single text part counts as body even with a file name, unless its disposition is attachment.
  parse_structure(nodes, "mixed", false, &html, &text, out.attachments, out.parts);
  // The client shows every textBody value as plain text and every htmlBody
  // value as HTML, so each list keeps only parts of its own kind.
  for (std::size_t i : text)
    if (out.parts[i].type == "text/plain" && out.parts[i].is_text) out.text_body.push_back(i);
  for (std::size_t i : html)
    if (out.parts[i].type == "text/html" && out.parts[i].is_text) out.html_body.push_back(i);
  // A part with a Content-ID counts only when marked as an attachment, so a logo shown inside the
  // HTML does not set the flag by itself.
  for (std::size_t i : out.attachments) {
    const BodyPart& p = out.parts[i];
    if (p.disposition == "attachment" || p.cid.empty()) out.has_attachment = true;
  }
  // Plain text is preferred, with a newline after each part so that words at the joins do not run
  // together. Otherwise the first HTML body is used, and with neither the preview stays empty.
  if (!out.text_body.empty()) {
    std::string all;
    for (std::size_t i : out.text_body) all += out.parts[i].text + "\n";
    out.preview = collapse_whitespace(all, 256);
  } else if (!out.html_body.empty()) {
    out.preview = collapse_whitespace(html_to_text(out.parts[out.html_body.front()].text), 256);
  }
  return out;
}

// Parses the whole message again and numbers leaves as parse_message does, so ids hold only for
// unchanged bytes. An unknown id gives nullopt.
std::optional<PartContent> extract_part(std::string_view raw, std::string_view part_id) {
  GPtr<GMimeMessage> message(parse_raw(raw));
  if (!message) {
    // Counterpart of the fallback in parse_message, but the bytes are returned without UTF-8
    // repair.
    if (part_id == "1") return PartContent{"text/plain", "", std::string(raw)};
    return std::nullopt;
  }
  GMimeObject* body = g_mime_message_get_mime_part(message.get());
  if (!body) return std::nullopt;
  std::optional<PartContent> found;
  int counter = 0;
  walk(body, counter, [&](GMimeObject* leaf, const std::string& id) -> std::size_t {
    // The walk has no early exit, so leaves after the match are skipped here. The returned 0 is a
    // filler, since the tree from this walk is discarded.
    if (found || id != part_id) return 0;
    BodyPart p = describe_leaf(leaf, id, false);
    PartContent c{p.type, p.name, {}};
    if (GMIME_IS_MESSAGE_PART(leaf)) {
      if (GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(leaf)))
        c.bytes = object_to_string(GMIME_OBJECT(inner));
    } else if (GMIME_IS_PART(leaf)) {
      c.bytes = decoded_bytes(GMIME_PART(leaf));
    }
    found = std::move(c);
    return 0;
  });
  return found;
}

}  // namespace workspace::mime
