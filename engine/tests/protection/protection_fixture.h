// The fixture of the protection tests: a temporary home under a Windows profile or a Linux one,
// and Windows paths that the fake reports as present.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "env.h"
#include "fake_home.h"

namespace norvel::testing {

class ProtectionHome : public FakeHome {
 protected:
  Env windows(std::map<std::string, std::string> vars = {}) {
    vars.emplace("SystemRoot", "C:\\Windows");
    return Env::make(Platform::windows, "C:\\Users\\ana", std::move(vars));
  }
  Env linux_env(std::map<std::string, std::string> vars = {}) {
    return Env::make(Platform::linux, home_, std::move(vars));
  }
  void exists(const std::string& path) { fake_.file_infos[path] = platform::FileInfo{}; }
};

}  // namespace norvel::testing
