#pragma once
// Scratch folders of the test program. Every path a test makes lies under the
// system temp folder with this process's id in its name, so copies of the
// program run side by side never work in one another's folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace mervane::test {

// `name` of this process under the system temp folder.
inline std::filesystem::path scratch_path(const std::string& name) {
  return std::filesystem::temp_directory_path() / ("mervane-" + std::to_string(::getpid()) + "-" + name);
}

// A fresh empty folder, removed with everything in it (read-only folders
// inside too) by the process that made it, not by a child forked meanwhile
// that ends through exit(). Without a name it is named after the running
// test and numbered, so one test may hold several.
class ScratchDir {
 public:
  ScratchDir() : ScratchDir(numbered_test_name()) {}
  explicit ScratchDir(const std::string& name) : path_(scratch_path(name)) {
    remove();
    std::filesystem::create_directories(path_);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    if (::getpid() == owner_) remove();
  }

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  static std::string numbered_test_name() {
    static int made = 0;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "-" + info->name() : "scratch";
    std::replace(name.begin(), name.end(), '/', '_');  // parameterised names
    return name + "-" + std::to_string(++made);
  }
  static void make_writable(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec)) make_writable(it->path());
  }
  void remove() const {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path_, ec))) return;
    make_writable(path_);
    std::filesystem::remove_all(path_, ec);
  }

  std::filesystem::path path_;
  pid_t owner_ = ::getpid();
};

// A ScratchDir made the working directory while it lives.
class ScratchWorkDir {
 public:
  ScratchWorkDir() { std::filesystem::current_path(dir_.path()); }
  ~ScratchWorkDir() { std::filesystem::current_path(home_); }

  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  std::filesystem::path home_ = std::filesystem::current_path();
  ScratchDir dir_;
};

// Each test runs in a ScratchWorkDir (the report and the preset are read
// relative to it).
class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override { work_.emplace(); }
  void TearDown() override { work_.reset(); }

  static void write(const std::string& path, const std::string& text) {
    if (auto parent = std::filesystem::path(path).parent_path(); !parent.empty())
      std::filesystem::create_directories(parent);
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::optional<ScratchWorkDir> work_;
};

}  // namespace mervane::test
