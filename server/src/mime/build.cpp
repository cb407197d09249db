/*
 * Composes outgoing mail with GMime and edits the header block of mail that already exists as
 * bytes. Composing sets the header fields first, then attaches a body, made either from text, HTML
 * and attachments or from a caller's tree of parts, and serialises the whole. A GMime container
 * takes its own reference to what is added to it, so the local GPtr still drops the one it holds.
 * The header edits scan raw text line by line without GMime, which leaves the body bytes as they
 * were.
 */
#include "mime/build.h"

#include <gmime/gmime.h>
#include <sodium.h>

#include <cctype>
#include <ctime>

#include "mime/gobject_ptr.h"

namespace workspace::mime {

namespace {

// The text is handed over as a C string, so it ends at the first NUL byte.
GPtr<GMimePart> text_part(const char* subtype, const std::string& text) {
  GPtr<GMimeTextPart> part(g_mime_text_part_new_with_subtype(subtype));
  g_mime_text_part_set_text(part.get(), text.c_str());
  // set_text picks the charset; quoted-printable keeps long lines safe.
  g_mime_part_set_content_encoding(GMIME_PART(part.get()), GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
  // release() passes the one reference on to the returned pointer; the cast changes only the
  // static type and takes no reference.
  return GPtr<GMimePart>(GMIME_PART(part.release()));
}

// Makes one leaf. Bytes of type message/rfc822 are parsed and embedded as a message; other types,
// and bytes from which GMime can construct no message, become a base64 part.
GPtr<GMimeObject> attachment_part(const OutgoingAttachment& a) {
  std::string type = a.type.empty() ? "application/octet-stream" : a.type;
  if (type == "message/rfc822") {
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(a.bytes.data(), a.bytes.size()));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GPtr<GMimeMessage> inner(g_mime_parser_construct_message(parser.get(), nullptr));
    if (inner) {
      GPtr<GMimeMessagePart> part(g_mime_message_part_new_with_message("rfc822", inner.get()));
      g_mime_object_set_disposition(GMIME_OBJECT(part.get()), "attachment");
      if (!a.name.empty()) {
        GMimeContentDisposition* d =
            g_mime_object_get_content_disposition(GMIME_OBJECT(part.get()));
        g_mime_content_disposition_set_parameter(d, "filename", a.name.c_str());
      }
      return GPtr<GMimeObject>(GMIME_OBJECT(part.release()));
    }
    // No message could be constructed, so the bytes go out as opaque data through the ordinary
    // path below.
    type = "application/octet-stream";
  }
  // "image/png" splits into "image" and "png"; a type without a slash, such as "pdf", becomes
  // application/octet-stream.
  auto slash = type.find('/');
  std::string media = slash == std::string::npos ? "application" : type.substr(0, slash);
  std::string sub = slash == std::string::npos ? "octet-stream" : type.substr(slash + 1);
  GPtr<GMimePart> part(g_mime_part_new_with_type(media.c_str(), sub.c_str()));
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(a.bytes.data(), a.bytes.size()));
  // DEFAULT declares the stream's bytes as not yet encoded. The base64 set on the part below is
  // applied when the message is written.
  GPtr<GMimeDataWrapper> content(
      g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(part.get(), content.get());
  g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
  // A content id means the HTML refers to this part, so it is marked for display in place and not
  // as a file.
  g_mime_object_set_disposition(GMIME_OBJECT(part.get()), a.cid.empty() ? "attachment" : "inline");
  if (!a.name.empty()) g_mime_part_set_filename(part.get(), a.name.c_str());
  if (!a.cid.empty()) g_mime_object_set_content_id(GMIME_OBJECT(part.get()), a.cid.c_str());
  return GPtr<GMimeObject>(GMIME_OBJECT(part.release()));
}

// An empty display name is passed as null, so the address is written without a name.
void add_list(GMimeMessage* m, GMimeAddressType type, const std::vector<Address>& list) {
  for (const Address& a : list)
    g_mime_message_add_mailbox(m, type, a.name.empty() ? nullptr : a.name.c_str(), a.email.c_str());
}

// Restores the angle brackets that the stored ids lack: {"a@x", "b@y"} gives "<a@x> <b@y>".
std::string join_ids(const std::vector<std::string>& ids) {
  std::string out;
  for (const std::string& id : ids) {
    if (!out.empty()) out += ' ';
    out += '<' + id + '>';
  }
  return out;
}

}  // namespace

// Twelve random bytes give 24 hex digits before the "@", the high half of a byte first: 0x3f adds
// "3f".
std::string new_message_id(std::string_view domain) {
  unsigned char bytes[12];
  randombytes_buf(bytes, sizeof bytes);
  static const char* hex = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    id += hex[b >> 4];
    id += hex[b & 15];
  }
  return id + "@" + std::string(domain.empty() ? "localhost" : domain);
}

namespace {

// Sets the fields both build_message overloads share and leaves the message without a body; the
// caller must attach one before serialising.
GPtr<GMimeMessage> message_with_headers(const OutgoingMessage& in) {
  ensure_gmime();
  GPtr<GMimeMessage> m(g_mime_message_new(TRUE));
  add_list(m.get(), GMIME_ADDRESS_TYPE_FROM, {in.from});
  if (in.sender) add_list(m.get(), GMIME_ADDRESS_TYPE_SENDER, {*in.sender});
  add_list(m.get(), GMIME_ADDRESS_TYPE_TO, in.to);
  add_list(m.get(), GMIME_ADDRESS_TYPE_CC, in.cc);
  // Bcc becomes a field of the built message just like To and Cc, and serialize() writes it out.
  add_list(m.get(), GMIME_ADDRESS_TYPE_BCC, in.bcc);
  add_list(m.get(), GMIME_ADDRESS_TYPE_REPLY_TO, in.reply_to);
  g_mime_message_set_subject(m.get(), in.subject.c_str(), "utf-8");
  // Zero stands for "now", so the Unix epoch itself cannot be given as a date.
  std::int64_t when = in.date ? in.date : static_cast<std::int64_t>(std::time(nullptr));
  GDateTime* date = g_date_time_new_from_unix_utc(when);
  g_mime_message_set_date(m.get(), date);
  g_date_time_unref(date);
  std::string mid = in.message_id;
  if (mid.empty()) {
    auto at = in.from.email.rfind('@');
    mid = new_message_id(at == std::string::npos ? "localhost" : in.from.email.substr(at + 1));
  }
  g_mime_message_set_message_id(m.get(), mid.c_str());
  if (!in.in_reply_to.empty())
    g_mime_object_set_header(GMIME_OBJECT(m.get()), "In-Reply-To", join_ids(in.in_reply_to).c_str(),
                             nullptr);
  if (!in.references.empty())
    g_mime_object_set_header(GMIME_OBJECT(m.get()), "References", join_ids(in.references).c_str(),
                             nullptr);
  // Appending, unlike setting, keeps earlier fields, so a name listed twice yields two fields.
  for (const auto& [name, value] : in.extra_headers)
    g_mime_object_append_header(GMIME_OBJECT(m.get()), name.c_str(), value.c_str(), "utf-8");
  return m;
}

std::string serialize(GMimeMessage* m) {
  GMimeFormatOptions* options = g_mime_format_options_new();
  g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
  GPtr<GMimeStream> out(g_mime_stream_mem_new());
  g_mime_object_write_to_stream(GMIME_OBJECT(m), options, out.get());
  g_mime_format_options_free(options);
  // The array belongs to the stream, so its bytes are copied into the string before `out` goes
  // away.
  GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
  return std::string(reinterpret_cast<const char*>(array->data), array->len);
}

// Converts a node and, for a container, its children by recursion. The type decides which object
// is made; the optional properties are applied afterwards, so they override what attachment_part
// chose.
GPtr<GMimeObject> tree_part(const OutgoingPart& p, int depth) {
  std::string type = p.type.empty() ? "application/octet-stream" : p.type;
  auto slash = type.find('/');
  std::string media = slash == std::string::npos ? "application" : type.substr(0, slash);
  std::string sub = slash == std::string::npos ? "octet-stream" : type.substr(slash + 1);
  GPtr<GMimeObject> object;
  // The limit bounds the recursion. The root has depth 0, and a multipart at depth 32 takes the
  // last branch as a leaf, without its children.
  if (media == "multipart" && depth < 32) {
    GPtr<GMimeMultipart> multipart(g_mime_multipart_new_with_subtype(sub.c_str()));
    for (const auto& child : p.children)
      g_mime_multipart_add(multipart.get(), tree_part(child, depth + 1).get());
    object.reset(GMIME_OBJECT(multipart.release()));
  } else if (media == "text") {
    GPtr<GMimeTextPart> part(g_mime_text_part_new_with_subtype(sub.c_str()));
    g_mime_text_part_set_text(part.get(), p.bytes.c_str());
    g_mime_part_set_content_encoding(GMIME_PART(part.get()),
                                     GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    object.reset(GMIME_OBJECT(part.release()));
  } else {
    OutgoingAttachment a{type, p.name, p.bytes, p.cid};
    object = attachment_part(a);
  }
  for (const auto& [param, value] : p.type_params)
    g_mime_object_set_content_type_parameter(object.get(), param.c_str(), value.c_str());
  if (!p.disposition.empty()) g_mime_object_set_disposition(object.get(), p.disposition.c_str());
  // Only a GMimePart can carry a filename this way. Multiparts and embedded messages are other
  // classes; for the latter attachment_part has already set the name.
  if (!p.name.empty() && GMIME_IS_PART(object.get()))
    g_mime_part_set_filename(GMIME_PART(object.get()), p.name.c_str());
  if (!p.cid.empty()) g_mime_object_set_content_id(object.get(), p.cid.c_str());
  if (!p.location.empty())
    g_mime_object_set_header(object.get(), "Content-Location", p.location.c_str(), nullptr);
  if (!p.language.empty()) {
    std::string tags;
    // {"en", "de"} becomes "en, de".
    for (const auto& t : p.language) tags += (tags.empty() ? "" : ", ") + t;
    g_mime_object_set_header(object.get(), "Content-Language", tags.c_str(), nullptr);
  }
  for (const auto& h : p.headers) {
    // Raw values include the space that follows the colon, so it is stripped before GMime gets the
    // bare value: " 7" becomes "7".
    std::string_view value = h.raw;
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    g_mime_object_append_header(object.get(), h.name.c_str(), std::string(value).c_str(), nullptr);
  }
  return object;
}

}  // namespace

std::size_t count_leaves(const OutgoingPart& part) {
  // A childless multipart counts as 0 and any other childless node as 1. The prefix test is
  // case-sensitive, so it relies on lower-case types.
  if (part.children.empty()) return part.type.rfind("multipart/", 0) == 0 ? 0 : 1;
  std::size_t n = 0;
  for (const auto& c : part.children) n += count_leaves(c);
  return n;
}

std::string build_message(const OutgoingMessage& in, const OutgoingPart& body) {
  GPtr<GMimeMessage> m = message_with_headers(in);
  g_mime_message_set_mime_part(m.get(), tree_part(body, 0).get());
  return serialize(m.get());
}

// Wraps the body from the inside out: HTML with its inline parts in "related", plain text and HTML
// in "alternative", then files in "mixed". With HTML, a logo that has a cid and a report without
// one, the result is mixed(alternative(plain, related(html, logo)), report). Layers that would
// hold nothing extra are left out.
std::string build_message(const OutgoingMessage& in) {
  GPtr<GMimeMessage> m = message_with_headers(in);
  GPtr<GMimeObject> body(GMIME_OBJECT(text_part("plain", in.text).release()));
  if (!in.html.empty()) {
    GPtr<GMimeObject> html(GMIME_OBJECT(text_part("html", in.html).release()));
    bool has_inline = false;
    for (const auto& a : in.attachments) has_inline |= !a.cid.empty();
    if (has_inline) {
      GPtr<GMimeMultipart> related(g_mime_multipart_new_with_subtype("related"));
      g_mime_multipart_add(related.get(), html.get());
      for (const auto& a : in.attachments)
        if (!a.cid.empty()) g_mime_multipart_add(related.get(), attachment_part(a).get());
      html.reset(GMIME_OBJECT(related.release()));
    }
    GPtr<GMimeMultipart> alt(g_mime_multipart_new_with_subtype("alternative"));
    // In multipart/alternative the preferred form comes last, so plain text must be added before
    // HTML.
    g_mime_multipart_add(alt.get(), body.get());
    g_mime_multipart_add(alt.get(), html.get());
    body.reset(GMIME_OBJECT(alt.release()));
  }
  bool has_files = false;
  // Without HTML nothing can refer to a cid, so inline parts are sent as files as well. The loop
  // below repeats this test; together with the "related" loop it places each attachment exactly
  // once.
  for (const auto& a : in.attachments) has_files |= a.cid.empty() || in.html.empty();
  if (has_files) {
    GPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
    g_mime_multipart_add(mixed.get(), body.get());
    for (const auto& a : in.attachments)
      if (a.cid.empty() || in.html.empty())
        g_mime_multipart_add(mixed.get(), attachment_part(a).get());
    body.reset(GMIME_OBJECT(mixed.release()));
  }
  g_mime_message_set_mime_part(m.get(), body.get());
  return serialize(m.get());
}

namespace {
// Length of the header block including its terminating blank line.
std::size_t header_end(std::string_view raw) {
  // The result is the offset where the blank line begins, so that line stays with the body: "A:
  // 1\r\n\r\nbody" gives 6. Bare LF line ends work too, and without a blank line the whole input
  // counts as header.
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\n') continue;
    if (i + 1 < raw.size() && raw[i + 1] == '\n') return i + 1;
    if (i + 2 < raw.size() && raw[i + 1] == '\r' && raw[i + 2] == '\n') return i + 1;
  }
  return raw.size();
}
}  // namespace

std::string remove_header(std::string_view raw, std::string_view name) {
  std::size_t end = header_end(raw);
  std::string out;
  out.reserve(raw.size());
  bool skipping = false;
  std::size_t pos = 0;
  while (pos < end) {
    std::size_t eol = raw.find('\n', pos);
    std::size_t next = eol == std::string_view::npos || eol >= end ? end : eol + 1;
    std::string_view line = raw.substr(pos, next - pos);
    // A folded line belongs to the field above it and keeps that field's `skipping` value, so a
    // removed field goes with all its continuations.
    bool continuation = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    if (!continuation) {
      // The colon must follow the name directly, so removing "Subject" leaves "Subject-X:" alone.
      // The size test comes first to keep the index in range.
      skipping = line.size() > name.size() && line[name.size()] == ':';
      for (std::size_t i = 0; skipping && i < name.size(); ++i)
        skipping = std::tolower(static_cast<unsigned char>(line[i])) ==
                   std::tolower(static_cast<unsigned char>(name[i]));
    }
    if (!skipping) out.append(line);
    pos = next;
  }
  out.append(raw.substr(end));
  return out;
}

std::string prepend_header(std::string_view raw, std::string_view name, std::string_view value) {
  // One CRLF anywhere in the message selects CRLF for the new line; otherwise it ends in LF.
  bool crlf = raw.find("\r\n") != std::string_view::npos;
  std::string out(name);
  out += ": ";
  out += value;
  out += crlf ? "\r\n" : "\n";
  out += raw;
  return out;
}

}  // namespace workspace::mime

namespace workspace::mime {

// Removal is finished before anything is inserted. Done field by field, the second of two fields
// with the same name would delete the first.
std::string set_headers(std::string_view raw, const std::vector<HeaderField>& fields) {
  std::string out(raw);
  for (const auto& f : fields) out = remove_header(out, f.name);
  std::string lines;
  // No space is added after the colon, since the raw value brings its own: "Subject" with " hi"
  // gives "Subject: hi".
  for (const auto& f : fields) lines += f.name + ":" + f.raw + "\r\n";
  // After the last field, before the blank line that ends the header block.
  out.insert(header_end(out), lines);
  return out;
}

}  // namespace workspace::mime
