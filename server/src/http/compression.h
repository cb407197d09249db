#pragma once

// Compression of answers. Static interface files are compressed when the
// interface is built (.br and .gz beside each file); dynamic answers are
// compressed here, quickly, and only when they are large enough to gain.

#include <httplib.h>

#include <string>
#include <string_view>

namespace workspace::http {

// The Accept-Encoding the client sent with the current request.
std::string accepted_encodings(const httplib::Request& req);

// True when `accept` (an Accept-Encoding value) allows `coding` ("br", "gzip").
bool accepts_coding(std::string_view accept, std::string_view coding);

// True for media types worth compressing (text, JSON, JavaScript, SVG, XML).
bool is_compressible_type(std::string_view content_type);

// Compresses a finished answer in place when the client allows it, the body is
// large enough and not already encoded; adds `Vary: Accept-Encoding` to every
// compressible answer. Streams (content providers) are left alone.
void compress_answer(const httplib::Request& req, httplib::Response& res);

// gzip of `data` at the given zlib level.
std::string gzip(std::string_view data, int level);

}  // namespace workspace::http
