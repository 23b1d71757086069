// Fixtures of the application tests: registry entries under the Uninstall keys of the fake
// registry, desktop entries in a temporary home, and scripted tool answers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/fake.h"
#include "platform/registry.h"
#include "platform/registry_fake.h"
#include "temp_folder.h"

namespace norvel::testing {

inline const std::string kUserUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline const std::string kMachineUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline const std::string kMachineUninstall32 = "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Writes an Uninstall subkey: text values as REG_SZ, numbers as REG_DWORD.
inline void register_app(platform::Registry& registry, platform::RegistryHive hive, const std::string& root,
                         const std::string& subkey, const std::map<std::string, std::string>& texts,
                         const std::map<std::string, std::uint32_t>& numbers = {}) {
  const std::string key = root + "\\" + subkey;
  (void)registry.create_key(hive, key);
  for (const auto& [name, text] : texts) {
    (void)registry.write_value(hive, key, name, {platform::registry_type::string, platform::string_bytes(text)});
  }
  for (const auto& [name, number] : numbers) {
    (void)registry.write_value(hive, key, name, {platform::registry_type::dword, platform::dword_bytes(number)});
  }
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline platform::ProcessInfo process(std::uint32_t pid, std::string name, std::optional<std::filesystem::path> exe,
                                     bool alive = true) {
  platform::ProcessInfo info;
  info.pid = pid;
  info.name = std::move(name);
  info.executable = std::move(exe);
  info.alive = alive;
  return info;
}

// The output of a tool that ran with exit status 0.
inline platform::OsResult<platform::ToolOutput> tool_output(std::string out, int exit_code = 0) {
  platform::ToolOutput output;
  output.exit_code = exit_code;
  output.out = std::move(out);
  return output;
}

inline platform::OsError missing_program() {
  return platform::fake_error(platform::ErrorKind::not_found, "No such file or directory", 2);
}

}  // namespace norvel::testing
