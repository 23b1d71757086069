// The front end embedded in the program: a table of Brotli-compressed files keyed by their path
// from the site root, generated at build time, and the lookup that serves them to the web view.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "window/webview.h"

namespace norvel::assets {

struct Entry {
  std::string_view path;       // "/index.html"
  const unsigned char* data;   // Brotli stream
  std::size_t size;
  std::size_t raw_size;        // bytes after decompression
};

// The generated table, sorted by path. Any thread.
std::span<const Entry> table();

// The entry for a request path, trying in order the path, the path followed by ".html", the path
// followed by "/index.html", and "/index.html"; nothing when even the page document is missing.
const Entry* lookup(std::span<const Entry> files, std::string_view path);

// The entry's original bytes, or nothing when the stream is damaged.
std::optional<std::string> decompress(const Entry& entry);

// The content type for a file name, by its extension.
std::string content_type(std::string_view path);

// The answer to one request of the application scheme: decompressed bytes, content type and, for
// HTML, the content-security policy as a response header.
std::optional<webview::Response> serve(std::span<const Entry> files, std::string_view path);

}  // namespace norvel::assets
