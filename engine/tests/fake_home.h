// A temporary home for the tests of code that reads the user's folders: a fresh folder holding the
// home and a trash folder, whose known folders and XDG variables the platform layer's fake answers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/fake.h"
#include "temp_folder.h"

namespace norvel::testing {

// The home is root_/home; the fake is in place from SetUp to TearDown.
class FakeHome : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = folder_.root();
    home_ = root_ / "home";
    std::filesystem::create_directories(home_);
    fake_.folders[platform::KnownFolder::home] = home_;
    fake_.folders[platform::KnownFolder::config] = home_ / ".config";
    fake_.folders[platform::KnownFolder::data] = home_ / ".local" / "share";
    fake_.variables = {{"HOME", home_.string()},
                       {"XDG_CONFIG_HOME", (home_ / ".config").string()},
                       {"XDG_DATA_HOME", (home_ / ".local" / "share").string()},
                       {"XDG_CACHE_HOME", (home_ / ".cache").string()}};
    fake_.trash_folder = root_ / "trash";
    use_ = std::make_unique<platform::ScopedOs>(fake_);
  }
  void TearDown() override { use_.reset(); }

  TempFolder folder_;
  std::filesystem::path root_, home_;
  platform::FakeOs fake_;
  std::unique_ptr<platform::ScopedOs> use_;
};

}  // namespace norvel::testing
