// The record layer's value type, declared only: what a header needs to declare the `to_json` of its
// records (and functions taking or returning a json::Value) without the whole of nlohmann-json. The
// files that build, read or write values include json.h.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace norvel::json {

// nlohmann::ordered_json: an object keeps its keys in the order they were added.
using Value = nlohmann::ordered_json;

}  // namespace norvel::json
