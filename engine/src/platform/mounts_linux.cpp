// Linux face of the mount table: /proc/self/mountinfo.
#ifndef _WIN32

#include <fstream>
#include <sstream>

#include "platform/mounts.h"

namespace norvel::platform {
namespace {

// Undoes the kernel's octal escapes of a mount point ("\040" for a space, "\134" for "\").
std::string unescaped(const std::string& field) {
  std::string text;
  text.reserve(field.size());
  const auto octal = [&](std::size_t at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      text.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
      i += 3;
      continue;
    }
    text.push_back(field[i]);
  }
  return text;
}

}  // namespace

std::vector<MountPoint> read_mounts() {
  std::vector<MountPoint> table;
  std::ifstream input("/proc/self/mountinfo");
  std::string line;
  while (std::getline(input, line)) {
    // "36 35 98:0 /root /mount/point options [optional fields] - type source super-options"
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream head(line.substr(0, dash));
    std::string id, parent, device, root, point;
    if (!(head >> id >> parent >> device >> root >> point)) continue;
    std::istringstream tail(line.substr(dash + 3));
    std::string type;
    if (!(tail >> type)) continue;
    table.push_back(MountPoint{unescaped(point), std::move(type)});
  }
  return table;
}

}  // namespace norvel::platform

#endif  // !_WIN32
