// Many threads sending on one channel while others emit events. Meant to run under
// ThreadSanitizer too (the tsan preset).
#include <algorithm>
#include <set>
#include <thread>

#include "bridge/channel.hpp"
#include "bridge/core.hpp"
#include "bridge/events.hpp"
#include "fixture.hpp"

namespace mv::bridge::test {
namespace {

// An empty subclass that only gives these tests their own group name.
class Concurrency : public BridgeTest {};

TEST_F(Concurrency, ChannelIndexesStayUniqueAndIncreasingWhileEventsFly) {
  build();
  auto main = open("main");
  call(main, "plugin:event|listen", R"({"event":"tick","target":{"kind":"Any"},"handler":9})");
  main->clear_scripts();

  // 6 senders times 200 makes 1200 channel messages, and 3 emitters times 200 makes 600 events,
  // all to "main".
  constexpr int kSenders = 6, kEmitters = 3, kPerThread = 200;
  auto channel = std::make_shared<PageChannel>(4, app_->web_view("main"), payload_store(*app_));
  std::vector<std::vector<std::uint32_t>> indexes(kSenders);
  std::vector<std::thread> threads;
  for (int t = 0; t < kSenders; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Every tenth message is large enough for the store.
        if (i % 10 == 0)
          indexes[t].push_back(channel->send(JsonText{"\"" + std::string(9000, 'x') + "\""}));
        else
          indexes[t].push_back(channel->send_json(i));
      }
    });
  for (int t = 0; t < kEmitters; ++t)
    threads.emplace_back([&] {
      // A failed ASSERT here returns from this lambda only, ending that emitter's loop.
      for (int i = 0; i < kPerThread; ++i) ASSERT_TRUE(emit(*app_, "tick", i));
    });
  for (auto& th : threads) th.join();
  channel.reset();

  std::set<std::uint32_t> all;
  // Within a thread the indexes must strictly increase. Across threads they must fill 0..1199
  // exactly: 1200 distinct values whose largest is 1199.
  for (const auto& v : indexes) {
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    EXPECT_EQ(std::adjacent_find(v.begin(), v.end()), v.end());
    all.insert(v.begin(), v.end());
  }
  ASSERT_EQ(all.size(), std::size_t{kSenders * kPerThread}) << "indexes are unique";
  EXPECT_EQ(*all.rbegin(), std::uint32_t{kSenders * kPerThread - 1});

  const auto scripts = main->scripts();
  // 1200 messages plus 600 events plus the end script gives 1801 scripts, and the end carries
  // index 1200.
  EXPECT_EQ(scripts.size(), std::size_t{kSenders * kPerThread + kEmitters * kPerThread + 1});
  EXPECT_EQ(scripts.back(), "window.__KESTRIN_INTERNALS__.runCallback(4, { end: true, index: " +
                                std::to_string(kSenders * kPerThread) + " })");
  // Every tenth send of each sender was stored and never fetched, so 20 per sender times 6 gives
  // 120 entries.
  EXPECT_EQ(payload_store(*app_)->size(), std::size_t{kSenders * kPerThread / 10});
}

}  // namespace
}  // namespace mv::bridge::test
