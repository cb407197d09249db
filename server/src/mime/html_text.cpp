/*
 * Extracts readable text from HTML. libxml2 parses the input into a tree, which is walked in
 * document order; text nodes are appended, invisible elements are skipped with their contents, and
 * block elements are set on lines of their own. "<p>a</p><div>b</div>" gives "a\nb\n".
 */
#include "mime/html_text.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace workspace::mime {

namespace {

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

bool invisible(const char* name) {
  for (const char* n : {"style", "script", "head", "title", "template", "noscript", "svg"})
    if (std::strcmp(name, n) == 0) return true;
  return false;
}

bool block(const char* name) {
  for (const char* n : {"p",          "div", "br", "li",      "tr",      "td",     "th",    "h1",
                        "h2",         "h3",  "h4", "h5",      "h6",      "table",  "ul",    "ol",
                        "blockquote", "pre", "hr", "section", "article", "header", "footer"})
    if (std::strcmp(name, n) == 0) return true;
  return false;
}

}  // namespace

std::string html_to_text(std::string_view html) {
  // The parser takes the length as an int, so larger input gives an empty result.
  if (html.empty() || html.size() > static_cast<std::size_t>(INT_MAX)) return "";
  // RECOVER accepts malformed markup, and NONET keeps the parser off the network.
  std::unique_ptr<xmlDoc, DocFree> doc(
      htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                     HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                         HTML_PARSE_NONET | HTML_PARSE_NOBLANKS | HTML_PARSE_COMPACT));
  if (!doc) return "";
  std::string out;
  // An explicit stack: hostile mail may nest elements without end.
  std::vector<xmlNode*> stack;
  for (xmlNode* n = xmlDocGetRootElement(doc.get()); n; n = n->next) stack.push_back(n);
  // The top of the stack is its back, so the order is reversed to visit the first sibling first.
  std::reverse(stack.begin(), stack.end());
  auto newline = [&] {
    // Adjacent block boundaries add one line break between them, and none is added at the start.
    if (!out.empty() && out.back() != '\n') out += '\n';
  };
  while (!stack.empty()) {
    xmlNode* n = stack.back();
    stack.pop_back();
    if (n == nullptr) {  // end of a block element
      newline();
      continue;
    }
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      if (n->content) out += reinterpret_cast<const char*>(n->content);
      continue;
    }
    if (n->type != XML_ELEMENT_NODE) continue;
    const char* name = reinterpret_cast<const char*>(n->name);
    if (invisible(name)) continue;
    const bool is_block = block(name);
    if (is_block) {
      newline();
      // Pushed before the children, this marker is popped after the whole subtree and closes the
      // block's line.
      stack.push_back(nullptr);
    }
    std::vector<xmlNode*> children;
    for (xmlNode* c = n->children; c; c = c->next) children.push_back(c);
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return out;
}

}  // namespace workspace::mime
