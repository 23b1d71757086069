// Serving the embedded front end: lookup with its fallbacks, Brotli decoding, content types and the
// content-security policy of every HTML page.
#include "window/assets.h"

#include <brotli/decode.h>

#include "text.h"
#include "window/app_config.h"

namespace norvel::assets {
namespace {

// Compares whole paths exactly, case included, and does not depend on the order of the table. The
// result points into `files`, so it lives no longer than that table.
const Entry* find(std::span<const Entry> files, std::string_view path) {
  for (const auto& entry : files) {
    if (entry.path == path) return &entry;
  }
  return nullptr;
}

}  // namespace

const Entry* lookup(std::span<const Entry> files, std::string_view path) {
  std::string wanted(path);
  // Table keys start with a slash, so "app.js" is looked up as "/app.js" and an empty path as "/".
  if (wanted.empty() || wanted.front() != '/') wanted.insert(wanted.begin(), '/');
  if (const Entry* hit = find(files, wanted)) return hit;
  // Without its trailing slashes "/help/" can match "/help.html" or "/help/index.html"; "/"
  // shrinks to nothing and so reaches "/index.html" by the third lookup.
  std::string base = wanted;
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (const Entry* hit = find(files, base + ".html")) return hit;
  if (const Entry* hit = find(files, base + "/index.html")) return hit;
  return find(files, "/index.html");
}

std::optional<std::string> decompress(const Entry& entry) {
  std::string out(entry.raw_size, '\0');
  size_t decoded = out.size();
  // `decoded` goes in as the room in `out` and comes back as the bytes written. A stream longer
  // than `raw_size` fails for lack of room; a shorter one is caught by the comparison.
  if (BrotliDecoderDecompress(entry.size, entry.data, &decoded, reinterpret_cast<uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != entry.raw_size) {
    return std::nullopt;
  }
  return out;
}

std::string content_type(std::string_view path) {
  auto slash = path.find_last_of('/');
  // Only the last path segment is searched for a dot: "/v1.2/readme" has no extension and gets the
  // generic binary type.
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.find_last_of('.');
  std::string extension = dot == std::string_view::npos ? "" : ascii_lower(name.substr(dot + 1));
  static const std::pair<const char*, const char*> types[] = {
      {"html", "text/html; charset=utf-8"},  {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"}, {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},    {"json", "application/json"},
      {"map", "application/json"},           {"svg", "image/svg+xml"},
      {"png", "image/png"},                  {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},                {"gif", "image/gif"},
      {"webp", "image/webp"},                {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},               {"woff", "font/woff"},
      {"ttf", "font/ttf"},                   {"otf", "font/otf"},
      {"txt", "text/plain; charset=utf-8"},  {"wasm", "application/wasm"},
  };
  for (const auto& [ext, type] : types) {
    if (extension == ext) return type;
  }
  return "application/octet-stream";
}

std::optional<webview::Response> serve(std::span<const Entry> files, std::string_view path) {
  const Entry* entry = lookup(files, path);
  if (!entry) return std::nullopt;
  auto bytes = decompress(*entry);
  if (!bytes) return std::nullopt;
  webview::Response response;
  // Typed by the entry found, not by the path requested: "/settings" answered with "/index.html"
  // must be HTML, and must get the policy below.
  response.content_type = content_type(entry->path);
  response.body = std::move(*bytes);
  if (response.content_type.starts_with("text/html")) {
    response.headers.emplace_back("Content-Security-Policy", std::string(config::content_security_policy()));
  }
  return response;
}

}  // namespace norvel::assets
