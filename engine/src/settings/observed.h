// Observed values and access errors: what a setting place holds (or is wanted to hold) and why a
// read or a write of it failed. Every read and write of the system-access layer speaks of these.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>

#include "json.h"

namespace norvel::settings {

// Nothing at the place (as a wanted value: remove the setting), or one JSON value. A present
// null is a value of its own, never the absent case. The value is kept with the keys of every
// object in ascending order, so it is written sorted wherever it goes.
class Observed {
 public:
  Observed() = default;  // absent
  static Observed absent() { return {}; }
  static Observed present(json::Value value) {
    Observed out;
    out.value_ = json::sorted(value);
    return out;
  }

  bool is_present() const { return value_.has_value(); }
  bool is_absent() const { return !value_; }
  // Only when present.
  const json::Value& value() const {
    assert(value_);
    return *value_;
  }

  // Absent equals absent only; present values by the system's JSON equality (1 differs from 1.0,
  // objects compare as key sets).
  friend bool operator==(const Observed& a, const Observed& b) {
    if (a.is_present() != b.is_present()) return false;
    return !a.is_present() || json::same(*a.value_, *b.value_);
  }

  // Reads {"state": "absent" | "present", "value": ...} with the keys in any order and other keys
  // skipped ("state" may also be {"absent": null}), or the array ["present", value] /
  // ["absent", null]. Absent takes no value but null; present requires one (null included).
  static Observed read_json(const json::Reader& reader);

 private:
  std::optional<json::Value> value_;
};

// {"state":"absent"} or {"state":"present","value":...}.
void to_json(json::Value& json, const Observed& observed);

// Why a read or write of a place failed.
struct AccessError {
  enum class Kind {
    unsupported,  // not here: another platform's place, or a setting this system does not have
    denied,       // permission was refused
    failed,       // anything else; `message` says what (may be empty)
  };
  Kind kind = Kind::failed;
  std::string message;  // failed only

  static AccessError unsupported() { return {Kind::unsupported, {}}; }
  static AccessError denied() { return {Kind::denied, {}}; }
  static AccessError failed(std::string message) { return {Kind::failed, std::move(message)}; }

  friend bool operator==(const AccessError&, const AccessError&) = default;
};

// A value or an AccessError, which the caller must look at.
template <class T>
class [[nodiscard]] AccessResult {
 public:
  AccessResult(T value) : value_(std::move(value)) {}
  AccessResult(AccessError error) : error_(std::move(error)) {}

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const T& value() const& {
    assert(ok());
    return *value_;
  }
  T&& value() && {
    assert(ok());
    return std::move(*value_);
  }
  const T& operator*() const& { return value(); }
  const T* operator->() const { return &value(); }
  // Only when !ok().
  const AccessError& error() const { return error_; }

 private:
  std::optional<T> value_;
  AccessError error_;
};

template <>
class [[nodiscard]] AccessResult<void> {
 public:
  AccessResult() = default;
  AccessResult(AccessError error) : error_(std::move(error)), failed_(true) {}
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const AccessError& error() const { return error_; }

 private:
  AccessError error_;
  bool failed_ = false;
};

inline AccessResult<void> done() { return {}; }

}  // namespace norvel::settings
