// Bounded mutation test of the cache file reader: cut, bit-flipped and
// re-counted copies of a valid file are read in a child process (this test
// binary started again on the child test) for a few seconds. Every read must
// be a hit, a miss or an invalid file; a crash, a hang or an allocation
// beyond the child's memory limit ends the child instead.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "../../gi_verification/scratch_dir.hpp"
#include "../../util/sanitizer.hpp"
#include "lighting/ibl/cache_file.hpp"

extern char** environ;

using namespace mervane::ibl;

namespace {

constexpr const char* kDirVariable = "MERVANE_IBL_CACHE_MUTATION_DIR";

std::string mutate(std::string data, std::mt19937_64& rng) {
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % std::max<size_t>(n, 1)); };
  switch (rng() % 4) {
    case 0: return data.substr(0, pick(data.size() + 1));  // cut
    case 1:                                                  // flip bits
      for (int i = 0, n = 1 + pick(8); i < n; ++i) data[pick(data.size())] ^= static_cast<char>(1 << pick(8));
      return data;
    case 2: {  // a length or count field rewritten with a small or huge value
      const size_t at = pick(data.size() > 8 ? data.size() - 8 : 1);
      const uint64_t values[] = {0, 1, 7, 255, 1ull << 31, ~0ull, rng()};
      const uint64_t v = values[pick(std::size(values))];
      std::memcpy(data.data() + at, &v, std::min<size_t>(8, data.size() - at));
      return data;
    }
    default: {  // metadata text edited
      const size_t brace = data.find('{');
      if (brace == std::string::npos) return data;
      const char* edits[] = {"\"x\":1,", "\"sha256\":\"a\",", "[", "]", "\"brdf_size\":1e400,", "\"\\ud800\",", "{"};
      return data.insert(brace + 1 + pick(40), edits[pick(std::size(edits))]);
    }
  }
}

TEST(IblCacheMutationChild, ReadsMutatedFiles) {
  const char* dir = std::getenv(kDirVariable);
  if (!dir) GTEST_SKIP() << "runs only as the child of IblCacheMutation";
  const rlimit limit{4ull << 30, 4ull << 30};
  if (!mervane::test::sanitizer_run()) {  // the sanitizers' shadow memory needs more
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
  }

  IblCacheMetadata m;
  m.hdr_path = "/data/sky.hdr";
  m.hdr_width = 64;
  m.hdr_height = 32;
  m.quality = "Low";
  m.base_resolution = 16;
  m.irradiance_size = 4;
  m.specular_size = 8;
  m.specular_mips = 4;
  m.brdf_size = 4;
  m.sha256 = std::string(64, 'c');
  const CacheExpectation want{4, 8, 4, 4, m.sha256};
  const std::string valid = std::string(dir) + "/valid.iblcache";
  const std::vector<uint8_t> irr(cube_payload_bytes(4, 1), 9), spec(cube_payload_bytes(8, 4), 8),
      brdf(table_payload_bytes(4), 7);
  ASSERT_TRUE(write_ibl_cache_file(valid, m, irr, spec, brdf));
  std::ifstream in(valid, std::ios::binary);
  const std::string seed{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(read_ibl_cache_file(valid, want).kind, CacheRead::Kind::Hit);

  std::mt19937_64 rng(20261213);
  const std::string path = std::string(dir) + "/m.iblcache";
  size_t count = 0, hits = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < end) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << mutate(seed, rng);
    const CacheRead r = read_ibl_cache_file(path, want);
    if (r.kind == CacheRead::Kind::Hit) {
      ++hits;
      ASSERT_EQ(r.payloads->specular.size(), spec.size());
    }
    ++count;
  }
  std::printf("mutated cache files read: %zu (hits %zu)\n", count, hits);
  EXPECT_GT(count, 100u);
}

TEST(IblCacheMutation, MutatedFilesNeverCrashTheReader) {
  const mervane::test::ScratchDir dir("ibl-cache-mutation");
  const std::string assignment = std::string(kDirVariable) + "=" + dir.path().string();
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(const_cast<char*>(assignment.c_str()));
  env.push_back(nullptr);
  std::string filter = "--gtest_filter=IblCacheMutationChild.*";
  char* argv[] = {const_cast<char*>("/proc/self/exe"), filter.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, env.data()), 0);

  int status = 0;
  bool done = false;
  for (int waited = 0; waited < 1200 && !done; ++waited) {  // 60 s at most
    done = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!done) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(done) << "the child hung";
  ASSERT_TRUE(WIFEXITED(status)) << "the child was killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
