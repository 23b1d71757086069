// A SystemAccess in memory for the tweak engine's tests: places map to values, every read and
// write is recorded in order, reads and writes of chosen places fail with a chosen error, and
// restore-point and relaunch calls are recorded. The state is shared, so a test keeps a handle on
// it after the engine took the access.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json.h"
#include "settings/access.h"
#include "settings/observed.h"

namespace norvel::settings::testing {

struct FakeState {
  std::vector<std::pair<Location, Observed>> values;  // a place not listed reads absent
  std::vector<std::pair<Location, AccessError>> read_errors;
  std::vector<std::pair<Location, AccessError>> write_errors;
  // From the n-th write of the place on (counting from 1), writes of it fail with the error.
  struct LaterFailure {
    Location location;
    int from_write = 1;
    AccessError error;
  };
  std::vector<LaterFailure> later_write_errors;
  std::vector<std::pair<Location, int>> write_counts;
  std::vector<std::string> calls;  // "read <place>", "write <place> <value>", "relaunch Dock", ...
  restore::RestorePointReport restore_report{restore::RestoreKind::system_restore, restore::RestoreStatus::created,
                                             std::nullopt};

  static std::string text(const Location& location) { return json::compact(json::Value(location)); }
  static std::string text(const Observed& value) { return json::compact(json::Value(value)); }

  Observed get(const Location& location) const {
    for (const auto& [place, value] : values) {
      if (place == location) return value;
    }
    return Observed::absent();
  }
  void set(const Location& location, Observed value) {
    for (auto it = values.begin(); it != values.end(); ++it) {
      if (it->first == location) {
        values.erase(it);
        break;
      }
    }
    if (value.is_present()) values.emplace_back(location, std::move(value));
  }
  static const AccessError* find(const std::vector<std::pair<Location, AccessError>>& list, const Location& location) {
    for (const auto& [place, error] : list) {
      if (place == location) return &error;
    }
    return nullptr;
  }
  // The values as sorted text, to compare whole states.
  std::vector<std::string> snapshot() const {
    std::vector<std::string> out;
    for (const auto& [place, value] : values) out.push_back(text(place) + " = " + text(value));
    std::sort(out.begin(), out.end());
    return out;
  }
};

class FakeAccess final : public SystemAccess {
 public:
  explicit FakeAccess(std::shared_ptr<FakeState> state) : state_(std::move(state)) {}

  AccessResult<Observed> read(const Location& location) const override {
    state_->calls.push_back("read " + FakeState::text(location));
    if (const AccessError* error = FakeState::find(state_->read_errors, location)) return *error;
    return state_->get(location);
  }
  AccessResult<void> write(const Location& location, const Observed& wanted) const override {
    state_->calls.push_back("write " + FakeState::text(location) + " " + FakeState::text(wanted));
    if (const AccessError* error = FakeState::find(state_->write_errors, location)) return *error;
    int count = 1;
    bool counted = false;
    for (auto& [place, n] : state_->write_counts) {
      if (place == location) {
        count = ++n;
        counted = true;
      }
    }
    if (!counted) state_->write_counts.emplace_back(location, 1);
    for (const auto& later : state_->later_write_errors) {
      if (later.location == location && count >= later.from_write) return later.error;
    }
    state_->set(location, wanted);
    return done();
  }
  void relaunch(RelaunchApp app) const override {
    state_->calls.push_back("relaunch " + std::string(json::text(app)));
  }
  restore::RestorePointReport create_restore_point(const std::string& description) const override {
    state_->calls.push_back("create_restore_point " + description);
    return state_->restore_report;
  }
  restore::RestorePointList restore_points() const override {
    state_->calls.push_back("restore_points");
    return {};
  }
  restore::RestorePointReport enable_restore_points() const override {
    state_->calls.push_back("enable_restore_points");
    return state_->restore_report;
  }

 private:
  std::shared_ptr<FakeState> state_;
};

// The value present at a place, from its JSON text.
inline Observed present(std::string_view json_text) { return Observed::present(json::parse(json_text).value()); }

}  // namespace norvel::settings::testing
