// Reading one call's arguments: each key in the order the command table asks for it, with the exact
// error texts of the command layer. After the first fault the rest are skipped, so the error names
// the first key that was wrong.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channel.h"
#include "cleanup/clean.h"
#include "dispatcher.h"
#include "json.h"
#include "reply_path.h"
#include "result.h"

namespace norvel {

class ArgReader {
 public:
  explicit ArgReader(const Call& call) : call_(call) {}

  template <class T>
  T required(std::string_view key) {
    if (failed()) return T{};
    const json::Value* value = find(key);
    if (failed()) return T{};
    if (!value) {
      fail(key, "command " + call_.command + " missing required key " + std::string(key));
      return T{};
    }
    return read<T>(key, *value);
  }

  template <class T>
  std::optional<T> optional(std::string_view key) {
    if (failed()) return std::nullopt;
    const json::Value* value = find(key);
    if (failed() || !value || value->is_null()) return std::nullopt;
    return read<T>(key, *value);
  }

  // A progress channel: the string "__CHANNEL__:" and the page's decimal id.
  std::shared_ptr<Channel> channel(std::string_view key) {
    static constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
    std::string text = required<std::string>(key);
    if (failed()) return nullptr;
    std::string_view digits = std::string_view(text);
    std::uint64_t id = 0;
    bool valid = digits.starts_with(kChannelPrefix) && digits.size() > kChannelPrefix.size() &&
                 digits.size() <= kChannelPrefix.size() + 19;
    if (valid) {
      for (char c : digits.substr(kChannelPrefix.size())) {
        if (c < '0' || c > '9') {
          valid = false;
          break;
        }
        id = id * 10 + static_cast<std::uint64_t>(c - '0');
      }
    }
    std::shared_ptr<Channel> opened = valid && call_.open_channel ? call_.open_channel(id) : nullptr;
    if (!opened) {
      fail(key, "invalid channel value `" + text + "`, expected a string in the `__CHANNEL__:ID` format");
    }
    return opened;
  }

  // A path from the page. A path that holds a NUL character is refused: the system would read only
  // its leading part, which names another entry.
  std::string path(std::string_view key) {
    std::string text = required<std::string>(key);
    refuse_nul(key, text);
    return text;
  }
  std::vector<std::string> paths(std::string_view key) {
    std::vector<std::string> texts = required<std::vector<std::string>>(key);
    for (const std::string& text : texts) refuse_nul(key, text);
    return texts;
  }

  // Paths the page sends back as a reply gave them (reply_path.h: a text, or the text with its
  // bytes): refused when one names no path (bytes that are no Base64 text, a NUL).
  std::vector<SentPath> sent_paths(std::string_view key) {
    std::vector<SentPath> sent = required<std::vector<SentPath>>(key);
    for (const SentPath& one : sent) refuse_unnamed(key, one);
    return sent;
  }
  std::optional<SentPath> optional_sent_path(std::string_view key) {
    std::optional<SentPath> sent = optional<SentPath>(key);
    if (sent) refuse_unnamed(key, *sent);
    return sent;
  }

  // The analysis a clean confirms: its items' paths are refused with a NUL as `paths` are.
  cleanup::ConfirmedAnalysis analysis(std::string_view key) {
    cleanup::ConfirmedAnalysis confirmed = required<cleanup::ConfirmedAnalysis>(key);
    for (const cleanup::ConfirmedItem& item : confirmed.items) refuse_nul(key, item.path);
    return confirmed;
  }

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  const json::Value* find(std::string_view key) {
    if (auto fault = call_.arg_faults.find(key); fault != call_.arg_faults.end()) {
      fail(key, fault->second);
      return nullptr;
    }
    if (!call_.args.is_object()) return nullptr;
    auto it = call_.args.find(key);
    return it == call_.args.end() ? nullptr : &*it;
  }

  template <class T>
  T read(std::string_view key, const json::Value& value) {
    Result<T> decoded = json::decode_value<T>(value);
    if (!decoded) {
      fail(key, decoded.error());
      return T{};
    }
    return std::move(*decoded);
  }

  void refuse_nul(std::string_view key, const std::string& text) {
    if (!failed() && text.find('\0') != std::string::npos) fail(key, "a path holds a NUL character");
  }

  void refuse_unnamed(std::string_view key, const SentPath& sent) {
    if (failed()) return;
    if (Result<std::filesystem::path> named = path_of(sent); !named) fail(key, named.error());
  }

  void fail(std::string_view key, const std::string& reason) {
    if (error_.empty()) error_ = invalid_args_text(key, call_.command, reason);
  }

  const Call& call_;
  std::string error_;
};

}  // namespace norvel
