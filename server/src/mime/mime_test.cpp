// MIME parsing and building on a small corpus of real-world-shaped messages,
// broken ones included.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "mime/build.h"
#include "mime/message.h"

namespace {

using namespace workspace::mime;

// Climbs three directories from this source file to server/tests/fixtures/mime, so the working
// directory does not matter. Binary mode keeps line ends as stored. A file that cannot be opened
// yields an empty string, so a wrong name shows up as failed expectations, not as an open error.
std::string fixture(const std::string& name) {
  auto path = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "tests" /
              "fixtures" / "mime" / name;
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Maps indexes to media types so that a body list can be compared in one expectation; the indexes
// must come from the same message m.
std::vector<std::string> types(const ParsedMessage& m, const std::vector<std::size_t>& list) {
  std::vector<std::string> out;
  for (auto i : list) out.push_back(m.parts[i].type);
  return out;
}

TEST(Mime, AlternativeWithRelatedImageAndAttachment) {
  auto m = parse_message(fixture("alternative-related.eml"));
  EXPECT_EQ(m.subject, "Réunion d'équipe");
  ASSERT_EQ(m.from.size(), 1u);
  EXPECT_EQ(m.from[0].name, "Dupont, Jean");
  EXPECT_EQ(m.message_id, std::vector<std::string>{"alt-related@example.fr"});
  EXPECT_EQ(types(m, m.text_body), std::vector<std::string>{"text/plain"});
  EXPECT_EQ(types(m, m.html_body), std::vector<std::string>{"text/html"});
  EXPECT_EQ(m.parts[m.text_body[0]].text, "Bonjour à tous");
  // The image with a Content-ID counts as an attachment too, and comes before the PDF because
  // leaves are taken in depth-first order.
  ASSERT_EQ(m.attachments.size(), 2u);
  EXPECT_EQ(m.parts[m.attachments[0]].cid, "logo@x");
  EXPECT_EQ(m.parts[m.attachments[1]].name, "rapport-été.pdf");
  EXPECT_TRUE(m.has_attachment);
  ASSERT_TRUE(m.sent_at);
  EXPECT_EQ(*m.sent_at, 1725347520);
  // The part id from one parse has to select the same leaf in a second, independent parse of the
  // same bytes.
  auto pdf = extract_part(fixture("alternative-related.eml"), m.parts[m.attachments[1]].part_id);
  ASSERT_TRUE(pdf);
  EXPECT_EQ(pdf->bytes, "%PDF-1.4\n");
}

TEST(Mime, BrokenMessagesParseAsFarAsPossible) {
  auto m = parse_message(fixture("truncated-multipart.eml"));
  ASSERT_EQ(m.text_body.size(), 1u);
  EXPECT_EQ(m.parts[m.text_body[0]].text.substr(0, 3), "caf");
  EXPECT_FALSE(m.attachments.empty());
  auto bare = parse_message(fixture("no-headers.eml"));
  ASSERT_EQ(bare.text_body.size(), 1u);
  EXPECT_NE(bare.parts[0].text.find("without headers"), std::string::npos);
  // Neither an empty input nor a multipart without boundary and body has to yield parts; the
  // requirement is that parsing returns.
  EXPECT_NO_THROW(parse_message(""));
  EXPECT_NO_THROW(parse_message("Content-Type: multipart/mixed\r\n\r\n"));
}

// The walk treats message/rfc822 as a leaf, so the inner message's own parts are not listed and
// its text is reached through extract_part.
TEST(Mime, ForwardedMessageIsOneAttachment) {
  std::string raw = fixture("forwarded.eml");
  auto m = parse_message(raw);
  ASSERT_EQ(m.attachments.size(), 1u);
  const auto& part = m.parts[m.attachments[0]];
  EXPECT_EQ(part.type, "message/rfc822");
  EXPECT_EQ(part.name, "original.eml");
  auto inner = extract_part(raw, part.part_id);
  ASSERT_TRUE(inner);
  EXPECT_NE(inner->bytes.find("Inner body."), std::string::npos);
}

TEST(Mime, BuildRoundTrip) {
  OutgoingMessage out;
  out.from = {"Zoë", "zoe@kiv.test"};
  out.to = {{"", "bob@kiv.test"}};
  out.bcc = {{"", "hidden@kiv.test"}};
  out.subject = "Été — plans";
  out.text = "Plain body";
  out.html = "<p>Rich <img src=\"cid:pic\"></p>";
  out.in_reply_to = {"parent@kiv.test"};
  out.references = {"root@kiv.test", "parent@kiv.test"};
  // The last field is the Content-ID: the first attachment's is the one the img tag refers to, the
  // second has none.
  out.attachments = {{"image/png", "pic.png", "PNGDATA", "pic"},
                     {"text/csv", "a.csv", "a,b\n", ""}};
  std::string raw = build_message(out);
  auto m = parse_message(raw);
  EXPECT_EQ(m.subject, "Été — plans");
  EXPECT_EQ(m.from[0].name, "Zoë");
  EXPECT_EQ(m.references, out.references);
  EXPECT_EQ(m.parts[m.text_body.at(0)].text, "Plain body");
  EXPECT_EQ(m.parts[m.html_body.at(0)].text, out.html);
  ASSERT_EQ(m.attachments.size(), 2u);
  EXPECT_EQ(m.parts[m.attachments[0]].cid, "pic");
  EXPECT_EQ(m.parts[m.attachments[1]].name, "a.csv");
  // build_message writes the Bcc field, and remove_header returns a copy without it while raw
  // stays as it was.
  std::string hidden = remove_header(raw, "bcc");
  EXPECT_EQ(hidden.find("hidden@kiv.test"), std::string::npos);
  EXPECT_NE(raw.find("hidden@kiv.test"), std::string::npos);
  // Everything after the header block is untouched.
  EXPECT_EQ(hidden.substr(hidden.find("\r\n\r\n")), raw.substr(raw.find("\r\n\r\n")));
  EXPECT_EQ(parse_message(hidden).parts[parse_message(hidden).text_body.at(0)].text, "Plain body");
}

// parse_structure puts a lone HTML leaf in both lists; parse_message then drops it from text_body
// by type, and the preview falls back to the HTML.
TEST(Mime, HtmlOnlyHasNoTextBody) {
  auto m = parse_message("Subject: x\r\nContent-Type: text/html\r\n\r\n<p>a &amp; b</p>");
  EXPECT_TRUE(m.text_body.empty());
  EXPECT_EQ(m.html_body.size(), 1u);
  EXPECT_EQ(m.preview, "a & b");
}

}  // namespace
