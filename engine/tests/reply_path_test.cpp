// Paths in replies and back: the bytes beside a text that cannot name its path, and the path a
// text and its bytes name.
#include "reply_path.h"

#include <gtest/gtest.h>

#include "base64.h"
#include "platform/platform.h"
#include "text.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;

// The own form of a path given as text: its bytes, or on Windows its UTF-16 code units.
std::string own_path_form(const std::string& text) { return platform::kWindowsPaths ? utf16le(text) : text; }

TEST(PathBytes, OnlyAPathItsTextCannotNameCarriesThem) {
  EXPECT_EQ(path_bytes(text_path("/home/ana/Vídeos/boda (1).mkv")), std::nullopt);
  EXPECT_EQ(path_bytes(text_path("/home/ana/x\xef\xbf\xbd.jpg")), std::nullopt);  // U+FFFD is a name of its own
  EXPECT_EQ(path_bytes(fs::path()), std::nullopt);
#ifndef _WIN32
  for (const std::string& bytes : {std::string("/h/x\xff.jpg"), std::string("/h/\xc0\xaf"), std::string("/\xfe/ok")}) {
    const fs::path path(bytes);
    ASSERT_EQ(path_bytes(path), base64(bytes)) << bytes;
    EXPECT_EQ(path_of(SentPath{path_text(path), path_bytes(path)})->native(), bytes);
  }
#else
  // An unpaired surrogate: its text carries U+FFFD, its bytes the code units themselves.
  const fs::path path(std::wstring(L"C:\\x\xD800.jpg"));
  ASSERT_EQ(path_bytes(path), base64(std::string("C\0:\0\\\0x\0\x00\xD8.\0j\0p\0g\0", 18)));
  EXPECT_EQ(path_of(SentPath{path_text(path), path_bytes(path)})->native(), path.native());
#endif
}

TEST(SentPath, ReadsATextOrAnObjectAndRefusesWhatNamesNoPath) {
  struct Case {
    const char* shows;
    const char* json;
    std::optional<SentPath> read;  // none: the reading fails
  };
  const Case cases[] = {
      {"a text alone", R"("/h/a.txt")", SentPath{"/h/a.txt", std::nullopt}},
      {"an object with its bytes", R"({"path":"/h/x\uFFFD","path_bytes":"L2gveP8="})", SentPath{"/h/x\xef\xbf\xbd", "L2gveP8="}},
      {"an object with null bytes", R"({"path":"/h/a","path_bytes":null})", SentPath{"/h/a", std::nullopt}},
      {"an object without bytes", R"({"path":"/h/a"})", SentPath{"/h/a", std::nullopt}},
      {"an object without its text", R"({"path_bytes":"L2E="})", std::nullopt},
      {"a number", "7", std::nullopt},
  };
  for (const Case& c : cases) {
    Result<SentPath> read = json::decode<SentPath>(c.json);
    EXPECT_EQ(read.ok(), c.read.has_value()) << c.shows;
    if (read && c.read) {
      EXPECT_EQ(*read, *c.read) << c.shows;
    }
  }
  struct Refused {
    const char* shows;
    SentPath sent;
    const char* error;
  };
  const Refused refused[] = {
      {"bytes that are no Base64", {"/a", "L2E"}, "path_bytes is no Base64 text"},
      {"bytes holding a NUL", {"/a", base64(own_path_form(std::string("/a\0b", 4)))}, "a path holds a NUL character"},
      {"a text holding a NUL", {std::string("/a\0b", 4), std::nullopt}, "a path holds a NUL character"},
  };
  for (const Refused& r : refused) {
    Result<fs::path> named = path_of(r.sent);
    ASSERT_FALSE(named) << r.shows;
    EXPECT_EQ(named.error(), r.error) << r.shows;
  }
  EXPECT_EQ(*path_of(SentPath{"/h/a b", std::nullopt}), text_path("/h/a b"));
}

}  // namespace
}  // namespace norvel
