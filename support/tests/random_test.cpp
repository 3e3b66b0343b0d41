#include <gtest/gtest.h>

#include <set>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "support/random.hpp"

namespace vornakel::support {
namespace {

bool is_lower_hex(std::string_view s) { return s.find_first_not_of("0123456789abcdef") == std::string_view::npos; }

TEST(RandomIds, PrefixedIdHasVersionAndVariant) {
  const std::string a = new_prefixed_id("draft");
  const std::string b = new_prefixed_id("draft");
  for (const std::string& id : {a, b}) {
    ASSERT_EQ(id.size(), 6u + 32u) << id;
    EXPECT_EQ(id.substr(0, 6), "draft_");
    const std::string hex = id.substr(6);
    EXPECT_TRUE(is_lower_hex(hex)) << id;
    EXPECT_EQ(hex[12], '4') << id;
    EXPECT_NE(std::string_view("89ab").find(hex[16]), std::string_view::npos) << id;
  }
  EXPECT_NE(a, b);
}

TEST(RandomIds, UuidFormsFollowByteOrder) {
  SeededRandomSource random(7);
  const auto uuid = new_uuid_v4(random);
  EXPECT_EQ(uuid[6] >> 4, 4);
  EXPECT_EQ(uuid[8] >> 6, 2);
  const std::string hex = uuid_hex(uuid);
  const std::string hyphenated = uuid_hyphenated(uuid);
  ASSERT_EQ(hyphenated.size(), 36u);
  EXPECT_EQ(hyphenated.substr(0, 2), hex.substr(0, 2));
  std::string joined = hyphenated;
  std::erase(joined, '-');
  EXPECT_EQ(joined, hex);
  for (std::size_t dash : {8u, 13u, 18u, 23u}) EXPECT_EQ(hyphenated[dash], '-');
  // A prefixed id is its prefix, "_" and the hex form of the uuid drawn from the same stream.
  for (const std::string_view prefix : {"", "audit", "a_prefix_longer_than_a_short_string"}) {
    SeededRandomSource drawn(9), again(9);
    EXPECT_EQ(new_prefixed_id(prefix, drawn), std::string(prefix) + "_" + uuid_hex(new_uuid_v4(again))) << prefix;
  }
}

TEST(RandomSources, SeededStreamsRepeatAndDiffer) {
  SeededRandomSource a(42), b(42), c(43);
  const std::uint64_t first = a.next_u64();
  EXPECT_EQ(first, b.next_u64());
  EXPECT_NE(first, c.next_u64());
  EXPECT_NE(first, a.next_u64());
  // splitmix64's first output for seed 0.
  SeededRandomSource zero(0);
  EXPECT_EQ(zero.next_u64(), 0xE220A8397B1DCDAFull);
}

TEST(RandomSources, OsDrawsNeverRepeatAcrossSizesThreadsAndForks) {
  OsRandomSource& os = OsRandomSource::instance();
  // Draws of mixed sizes, small and past any batch, on two threads: no 16-byte draw repeats.
  std::set<std::string> seen;
  std::vector<std::string> other;
  std::thread beside([&] {
    for (int i = 0; i < 300; ++i) other.push_back(uuid_hex(new_uuid_v4(os)));
  });
  for (int i = 0; i < 300; ++i) {
    std::vector<std::uint8_t> skipped(static_cast<std::size_t>(i % 7 == 0 ? 300 : i % 13));
    os.fill(skipped);
    EXPECT_TRUE(seen.insert(uuid_hex(new_uuid_v4(os))).second);
  }
  beside.join();
  for (const std::string& id : other) EXPECT_TRUE(seen.insert(id).second) << id;

  // A forked child draws other bytes than its parent draws next (three times, so that no batch
  // the parent may have just used up hides a child that repeats it).
  for (int fork_round = 0; fork_round < 3; ++fork_round) {
    (void)os.next_u64();
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const std::uint64_t drawn = os.next_u64();
      const bool written = ::write(pipe_ends[1], &drawn, sizeof drawn) == static_cast<ssize_t>(sizeof drawn);
      ::_exit(written ? 0 : 1);
    }
    const std::uint64_t mine = os.next_u64();
    std::uint64_t childs = 0;
    EXPECT_EQ(::read(pipe_ends[0], &childs, sizeof childs), static_cast<ssize_t>(sizeof childs));
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(mine, childs) << "round " << fork_round;
  }
}

}  // namespace
}  // namespace vornakel::support
