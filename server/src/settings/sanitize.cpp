/*
 * Reduces untrusted HTML to a fixed set of formatting markup. The text is parsed into a libxml2
 * tree, the tree is cleaned in place from the body down, and what is left is written back as a
 * fragment. Elements fall into three groups: kept with filtered attributes, dropped with their
 * content, or replaced by their content. Anything that cannot be parsed or written gives an empty
 * string.
 */
#include "settings/sanitize.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "settings/limits.h"

namespace workspace::settings {

namespace {

// These deleters let unique_ptr release the libxml2 objects on every return path, early ones
// included.
struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct OutputClose {
  void operator()(xmlOutputBuffer* b) const { xmlOutputBufferClose(b); }
};

// Formatting elements that are kept with their allowed attributes.
const std::set<std::string>& kept_elements() {
  static const std::set<std::string> s{
      "a",      "abbr",  "b",     "blockquote", "br",    "caption", "center", "code",  "col",
      "colgroup", "dd",  "del",   "div",        "dl",    "dt",      "em",     "font",  "h1",
      "h2",     "h3",    "h4",    "h5",         "h6",    "hr",      "i",      "img",   "ins",
      "kbd",    "li",    "mark",  "ol",         "p",     "pre",     "q",      "s",     "small",
      "span",   "strike", "strong", "sub",      "sup",   "table",   "tbody",  "td",    "tfoot",
      "th",     "thead", "tr",    "u",          "ul"};
  return s;
}

// Elements removed together with everything inside them.
const std::set<std::string>& dropped_elements() {
  static const std::set<std::string> s{
      "script", "style",  "iframe", "frame",  "frameset", "object", "embed",  "applet",
      "head",   "title",  "meta",   "link",   "base",     "template", "noscript", "svg",
      "math",   "form",   "input",  "button", "select",   "textarea", "option", "video",
      "audio",  "source", "track",  "canvas", "portal",   "param",  "picture", "xml"};
  return s;
}

// Attributes kept on any kept element (href and src are checked apart).
const std::set<std::string>& kept_attributes() {
  static const std::set<std::string> s{"title", "dir",     "align", "valign", "colspan",
                                       "rowspan", "width", "height", "color", "face",
                                       "size",  "alt",     "border", "cellpadding",
                                       "cellspacing", "bgcolor", "style", "lang"};
  return s;
}

// Takes each byte as unsigned char because std::tolower is undefined for negative values, which
// bytes of UTF-8 text can be where char is signed.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Inline styles stay unless they could load or run something.
bool safe_style(std::string_view style) {
  // Matches plain substrings anywhere in the style, and one hit drops the whole attribute:
  // "color:red;background:url(x)" loses its colour too. The backslash is listed because CSS
  // escapes could spell the other words differently.
  std::string s = lower(style);
  for (const char* bad : {"url(", "expression", "javascript", "\\", "@import", "behavior",
                          "-moz-binding", "image-set", "src("})
    if (s.find(bad) != std::string::npos) return false;
  return true;
}

// The prefix must match up to the comma, so a data: URI with extra parameters or another picture
// type, such as SVG, is refused.
bool allowed_image(std::string_view src) {
  std::string s = lower(src);
  for (const char* type : {"data:image/png;base64,", "data:image/gif;base64,",
                           "data:image/jpeg;base64,", "data:image/webp;base64,"})
    if (s.rfind(type, 0) == 0) return true;
  return false;
}

// Character references are already resolved in the result, so the checks see the characters a
// browser would. The string from libxml2 is owned here and must be freed with xmlFree.
std::string attribute_value(xmlAttr* attr) {
  xmlChar* v = xmlNodeListGetString(attr->doc, attr->children, 1);
  std::string out = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return out;
}

// Keeps only what is listed, so event handlers such as onclick go without being named. `name` must
// be in lower case.
void clean_attributes(xmlNode* element, const std::string& name) {
  xmlAttr* attr = element->properties;
  while (attr) {
    xmlAttr* next = attr->next;
    std::string an = lower(reinterpret_cast<const char*>(attr->name));
    std::string value = attribute_value(attr);
    bool keep = false;
    if (an == "href")
      keep = name == "a" && allowed_link(value);
    else if (an == "src")
      keep = name == "img" && allowed_image(value);
    else if (an == "style")
      keep = safe_style(value);
    else
      keep = kept_attributes().count(an) > 0;
    // This frees the attribute, which is why its successor was read beforehand.
    if (!keep) xmlRemoveProp(attr);
    attr = next;
  }
}

// Moves the children of `node` in front of it and removes it.
void unwrap(xmlNode* node) {
  xmlNode* child = node->children;
  while (child) {
    // Read before the move, because libxml2 may merge a text node into its neighbour and free it.
    xmlNode* next = child->next;
    xmlUnlinkNode(child);
    xmlAddPrevSibling(node, child);
    child = next;
  }
  xmlUnlinkNode(node);
  xmlFreeNode(node);
}

// Cleans everything below `parent`, whose children are at `depth`. Each successor is read first,
// since the current node may be freed or replaced by its children.
void clean_children(xmlNode* parent, int depth) {
  xmlNode* node = parent->children;
  while (node) {
    xmlNode* next = node->next;
    if (node->type == XML_TEXT_NODE) {
      node = next;
      continue;
    }
    // Comments and other non-element nodes go here, as do elements at the depth limit. With body's
    // children at depth 0 and a limit of 64, the 65th nested element is removed with its content.
    // This also bounds the recursion.
    if (node->type != XML_ELEMENT_NODE || depth >= kMaxHtmlDepth) {
      xmlUnlinkNode(node);
      xmlFreeNode(node);
      node = next;
      continue;
    }
    std::string name = lower(reinterpret_cast<const char*>(node->name));
    if (dropped_elements().count(name)) {
      xmlUnlinkNode(node);
      xmlFreeNode(node);
      node = next;
      continue;
    }
    // Children come before the node itself: unwrapping puts them in front of `next`, where this
    // loop will not visit them again.
    clean_children(node, depth + 1);
    if (!kept_elements().count(name)) {
      unwrap(node);  // html, body, unknown elements: their content stays
    } else {
      clean_attributes(node, name);
      // An image whose source was refused above has nothing to show, so the element goes too. A
      // link without its href stays, as its text is still of use.
      if (name == "img" && !xmlHasProp(node, reinterpret_cast<const xmlChar*>("src"))) {
        xmlUnlinkNode(node);
        xmlFreeNode(node);
      } else if (name == "a" && xmlHasProp(node, reinterpret_cast<const xmlChar*>("href"))) {
        // Any rel from the input was removed with the other unlisted attributes, so this is the
        // only value the result carries.
        xmlSetProp(node, reinterpret_cast<const xmlChar*>("rel"),
                   reinterpret_cast<const xmlChar*>("noopener noreferrer"));
      }
    }
    node = next;
  }
}

}  // namespace

// Trims a copy for the test only; the caller keeps the original text. Relative links and fragments
// such as "#top" are refused because they carry no scheme.
bool allowed_link(std::string_view href) {
  std::string h(href);
  auto space = [](unsigned char c) { return c <= 0x20; };
  while (!h.empty() && space(h.front())) h.erase(h.begin());
  while (!h.empty() && space(h.back())) h.pop_back();
  // Control characters and blanks inside a scheme fool some URL readers.
  if (std::any_of(h.begin(), h.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
    return false;
  std::string l = lower(h);
  // A bare scheme is no link: "mailto:" is 7 characters, so at least one more must follow.
  if (l.rfind("mailto:", 0) == 0) return l.size() > 7;
  for (const char* scheme : {"http://", "https://"})
    if (l.rfind(scheme, 0) == 0) return l.size() > std::strlen(scheme);
  return false;
}

std::string sanitize_html(std::string_view html) {
  if (html.empty() || html.size() > static_cast<std::size_t>(INT_MAX)) return "";
  // A wrapper makes the parser read any fragment as body content.
  std::string wrapped = "<!DOCTYPE html><html><head></head><body>" + std::string(html) +
                        "</body></html>";
  // Recovery lets broken markup still give a tree, and NONET forbids network access while parsing.
  // Naming UTF-8 keeps the parser from guessing the encoding.
  std::unique_ptr<xmlDoc, DocFree> doc(
      htmlReadMemory(wrapped.data(), static_cast<int>(wrapped.size()), nullptr, "UTF-8",
                     HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                         HTML_PARSE_NONET));
  if (!doc) return "";
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root) return "";
  xmlNode* body = nullptr;
  for (xmlNode* n = root->children; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name),
                                                   "body") == 0)
      body = n;
  if (!body) return "";
  clean_children(body, 0);
  // Written as it is, without added line breaks, and UTF-8 text kept as text.
  std::unique_ptr<xmlOutputBuffer, OutputClose> out(xmlAllocOutputBuffer(nullptr));
  if (!out) return "";
  // Writes the children rather than body itself, so the wrapper added above does not show up in
  // the result.
  for (xmlNode* n = body->children; n; n = n->next)
    htmlNodeDumpFormatOutput(out.get(), doc.get(), n, "UTF-8", 0);
  xmlOutputBufferFlush(out.get());
  // The content still belongs to the buffer, so it is copied into the string before `out` closes.
  const xmlChar* content = xmlOutputBufferGetContent(out.get());
  return content ? std::string(reinterpret_cast<const char*>(content),
                               xmlOutputBufferGetSize(out.get()))
                 : std::string();
}

}  // namespace workspace::settings
