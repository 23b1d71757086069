// The program's JSON state files (the change journal, the preinstalled-app journal, the game-mode
// session, the history, the settings and the game-mode settings) as stores over
// platform/state_file.h. A store says its file, its cap and what a save does with a damaged file;
// it gets from here a lock that every running instance respects, one reading of the file, and a
// save that writes through a temporary file and keeps a damaged file aside first.
//
// A read -> change -> write cycle: hold() the store, load() it once, change the value, save() it
// with what the load found. The hold is a token: code that continues a cycle its caller started
// takes the caller's Held instead of locking again (the lock is not recursive).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/state_file.h"
#include "result.h"

namespace norvel::state_store {

using platform::Damaged;

// The error of a save whose store has no place: the system names no configuration folder.
inline constexpr std::string_view kNoConfigurationFolder = "No se encontró la carpeta de configuración.";

// What a store says about its file.
struct Store {
  std::filesystem::path file;
  std::uint64_t max_bytes = 0;                // the cap of every read, and so of every write
  Damaged damaged = Damaged::keep_aside;      // what a save does with a file that load found damaged
};

// What a reading found at the store's name.
enum class Found {
  missing,  // no file
  valid,    // read and decoded
  damaged,  // something stands there that cannot be read (too large, a folder) or decoded
};

// The store's lock (platform::StateFileLock), held from the load to the save of one cycle. Move
// only; released when it ends, on the thread that took it.
class Held {
 public:
  Held(Held&&) noexcept = default;
  Held& operator=(Held&&) noexcept = default;
  ~Held() = default;

  const Store& store() const { return store_; }

 private:
  friend Result<Held> hold(const Store& store);
  Held(Store store, std::unique_ptr<platform::StateFileLock> lock) : store_(std::move(store)), lock_(std::move(lock)) {}

  Store store_;
  std::unique_ptr<platform::StateFileLock> lock_;
};

// Takes the store's lock, waiting while another thread or running instance holds it. Refuses when
// other instances cannot be kept out (the lock file cannot be made or locked: a folder at its name,
// a folder that cannot be written), naming the lock file and what the user can do; nothing may
// then be read for a change or written. Any thread; never twice on one thread for one file.
[[nodiscard]] Result<Held> hold(const Store& store);

// The text of the file, read once with the store's cap. Missing: no file. Damaged: too large, a
// folder, unreadable (`problem` says why). Takes no lock.
struct Text {
  Found found = Found::missing;
  std::string text;
  std::string problem;
};
Text read(const Store& store);

// A value as loaded: what the file held, or T{} when it is missing or damaged.
template <class T>
struct Loaded {
  T value{};
  Found found = Found::missing;
  std::string problem;  // damaged: the system's error text or the decoder's message
};

// read() and `decode` (a text -> Result<T>) over it: the file is read once. Takes no lock.
template <class T, class Decode>
Loaded<T> load(const Store& store, Decode&& decode) {
  Text read_text = read(store);
  if (read_text.found != Found::valid) return {T{}, read_text.found, std::move(read_text.problem)};
  Result<T> value = decode(std::string_view(read_text.text));
  if (!value) return {T{}, Found::damaged, value.error()};
  return {std::move(value).value(), Found::valid, {}};
}

// Replaces the held store's file whole with `text` (platform::write_state_file): `found` is what
// the cycle's load found, so the file is not read again; a damaged one is kept aside first when
// the store says so. Fails with the writer's text, the file left as it was.
Result<void> save(const Held& held, Found found, std::string_view text);

// The same outside a cycle, for a file whose content depends on nothing read (a start-at-login
// entry): no lock, and a file standing there is replaced.
Result<void> write(const Store& store, std::string_view text);

}  // namespace norvel::state_store
