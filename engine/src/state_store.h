// The program's JSON state files (the change journal, the preinstalled-app journal, the game-mode
// session, the history, the settings and the game-mode settings) as stores over
// platform/state_file.h. A store (File<T>) says its file, its cap, what a save does with a damaged
// file, how its text decodes to a value and how a value encodes to its text; it gets from here a
// lock that every running instance respects, one reading of the file, and a save that writes
// through a temporary file and keeps a damaged file aside first.
//
// A read -> change -> write cycle: hold() the store, which locks it and loads it once; change the
// cycle's value(); save() it. The cycle remembers what its load found, so a save keeps a damaged
// file aside without reading it again. Code that continues a cycle its caller started takes the
// caller's cycle instead of holding again (the lock is not recursive).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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

template <class T>
class Cycle;
class Held;

namespace detail {
// Takes the store's lock alone, as File<T>::hold does before it loads.
[[nodiscard]] Result<Held> lock(const Store& store);
}  // namespace detail

// A store of values of T: its file, cap and damaged-file keeping, with the decoder of its text
// (a text -> Result<T>; a failure makes the file damaged) and the encoder of a value.
template <class T>
struct File : Store {
  std::function<Result<T>(std::string_view)> decode;
  std::function<std::string(const T&)> encode;

  // The file read once and decoded. Takes no lock.
  Loaded<T> load() const;
  // Takes the store's lock, waiting while another thread or running instance holds it, then loads
  // the file once. Refuses when other instances cannot be kept out (the lock file cannot be made
  // or locked: a folder at its name, a folder that cannot be written), naming the lock file and
  // what the user can do; nothing is then read for a change or written. Any thread; never twice
  // on one thread for one file.
  [[nodiscard]] Result<Cycle<T>> hold() const;
};

// The store's lock (platform::StateFileLock), held from the load to the save of one cycle, and
// what that load found. Move only; released when it ends, on the thread that took it.
class Held {
 public:
  Held(Held&&) noexcept = default;
  Held& operator=(Held&&) noexcept = default;
  ~Held() = default;

  const Store& store() const { return store_; }
  // What the cycle's load found; valid once a save went through.
  Found found() const { return found_; }

  // Replaces the held store's file whole with `text` (platform::write_state_file), keeping a file
  // that the load found damaged aside first when the store says so; the file is not read again.
  // Fails with the writer's text, the file left as it was.
  Result<void> save_text(std::string_view text);

 protected:
  Held(Held&& held, Found found) : Held(std::move(held)) { found_ = found; }

 private:
  friend Result<Held> detail::lock(const Store& store);
  Held(Store store, std::unique_ptr<platform::StateFileLock> lock) : store_(std::move(store)), lock_(std::move(lock)) {}

  Store store_;
  std::unique_ptr<platform::StateFileLock> lock_;
  Found found_ = Found::missing;
};

// One read -> change -> write cycle of a File<T> (File<T>::hold): its lock, the value as loaded
// and what the load found.
template <class T>
class Cycle : public Held {
 public:
  T& value() { return value_; }
  const T& value() const { return value_; }

  // Encodes value() and replaces the file with it (save_text).
  Result<void> save() { return save_text(encode_(value_)); }

 private:
  friend struct File<T>;
  Cycle(Held held, Loaded<T> loaded, std::function<std::string(const T&)> encode)
      : Held(std::move(held), loaded.found), value_(std::move(loaded.value)), encode_(std::move(encode)) {}

  T value_;
  std::function<std::string(const T&)> encode_;
};

template <class T>
Loaded<T> File<T>::load() const {
  Text read_text = read(*this);
  if (read_text.found != Found::valid) return {T{}, read_text.found, std::move(read_text.problem)};
  Result<T> value = decode(std::string_view(read_text.text));
  if (!value) return {T{}, Found::damaged, value.error()};
  return {std::move(value).value(), Found::valid, {}};
}

template <class T>
Result<Cycle<T>> File<T>::hold() const {
  Result<Held> held = detail::lock(*this);
  if (!held) return Error{held.error()};
  return Cycle<T>(std::move(*held), load(), encode);
}

// Replaces the store's file whole with `text` outside a cycle, for a file whose content depends on
// nothing read (a start-at-login entry): no lock, and a file standing there is replaced.
Result<void> write(const Store& store, std::string_view text);

}  // namespace norvel::state_store
