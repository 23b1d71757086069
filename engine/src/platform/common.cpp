// The parts of the platform layer shared by every face: choosing the face in use, and the UTF
// transforms between the system's text forms and UTF-8.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/platform.h"

namespace norvel::platform {

namespace {

std::atomic<Os*> g_override{nullptr};

constexpr char32_t kReplacement = 0xFFFD;

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 sequence at `i`. Returns the code point and advances `i` past it; an
// invalid sequence yields U+FFFD and advances past its maximal valid subpart (at least one byte),
// as Unicode's "best practice" for replacement says.
char32_t decode_one(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  char32_t value = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    value = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    value = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    ++i;
    return kReplacement;
  }
  std::size_t k = i + 1;
  for (std::size_t n = 1; n < length; ++n, ++k) {
    if (k >= s.size()) {
      i = k;
      return kReplacement;
    }
    const unsigned char b = byte(k);
    const unsigned char lo = n == 1 ? low : 0x80;
    const unsigned char hi = n == 1 ? high : 0xBF;
    if (b < lo || b > hi) {
      i = k;
      return kReplacement;
    }
    value = (value << 6) | (b & 0x3F);
  }
  i = k;
  return value;
}

}  // namespace

Os& os() {
  Os* face = g_override.load(std::memory_order_acquire);
  return face ? *face : live();
}

ScopedOs::ScopedOs(Os& face) : previous_(g_override.exchange(&face, std::memory_order_acq_rel)) {}

ScopedOs::~ScopedOs() { g_override.store(previous_, std::memory_order_release); }

std::chrono::system_clock::time_point time_from_unix(std::int64_t seconds, std::int64_t nanoseconds) {
  using namespace std::chrono;
  using Clock = system_clock;
  constexpr std::int64_t kLast = duration_cast<std::chrono::seconds>(Clock::duration::max()).count() - 1;
  constexpr std::int64_t kFirst = duration_cast<std::chrono::seconds>(Clock::duration::min()).count() + 1;
  if (seconds > kLast) return Clock::time_point::max();
  if (seconds < kFirst) return Clock::time_point::min();
  return Clock::time_point(duration_cast<Clock::duration>(std::chrono::seconds(seconds) +
                                                           std::chrono::nanoseconds(nanoseconds)));
}

std::chrono::system_clock::time_point time_from_filetime(std::uint64_t ticks) {
  using namespace std::chrono;
  using Clock = system_clock;
  using Ticks = duration<std::int64_t, std::ratio<1, 10'000'000>>;
  constexpr std::uint64_t kUnixEpoch = 116444736000000000ULL;  // 1970-01-01 in FILETIME ticks
  constexpr std::uint64_t kLast = static_cast<std::uint64_t>(duration_cast<Ticks>(Clock::duration::max()).count()) - 1;
  constexpr std::int64_t kFirst = duration_cast<Ticks>(Clock::duration::min()).count() + 1;
  if (ticks >= kUnixEpoch && ticks - kUnixEpoch > kLast) return Clock::time_point::max();
  const std::int64_t since_unix = ticks >= kUnixEpoch ? static_cast<std::int64_t>(ticks - kUnixEpoch)
                                                      : -static_cast<std::int64_t>(kUnixEpoch - ticks);
  if (since_unix < kFirst) return Clock::time_point::min();
  return Clock::time_point(duration_cast<Clock::duration>(Ticks(since_unix)));
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Copy runs of ASCII directly: paths and variables are mostly ASCII.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      out += bytes[i++];
      continue;
    }
    const std::size_t start = i;
    const char32_t c = decode_one(bytes, i);
    if (c == kReplacement && !(i - start == 3 && bytes.substr(start, 3) == "\xEF\xBF\xBD")) {
      append_utf8(out, kReplacement);
    } else {
      out.append(bytes.substr(start, i - start));
    }
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        const char32_t c = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
        append_utf8(out, c);
        ++i;
      } else {
        append_utf8(out, kReplacement);
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t c = decode_one(text, i);
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string path_to_utf8(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::wstring& native = path.native();
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
#else
  return lossy_utf8(path.native());
#endif
}

std::filesystem::path utf8_to_path(std::string_view text) {
#ifdef _WIN32
  const std::u16string wide = utf8_to_utf16(text);
  return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
#else
  return std::filesystem::path(std::string(text));
#endif
}

}  // namespace norvel::platform
