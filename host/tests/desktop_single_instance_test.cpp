/*
 * Claims instance names over real Unix sockets and checks that the first claim gets a listener
 * while later claims of the same name hand their argument lists to it. The tests take a fresh
 * name, claim it, start the listener with a callback and claim again from the same process. What
 * the callback receives goes into Received, which the test thread waits on before it compares the
 * lists.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/single_instance.h"

using corvane::platform::claim_instance;

namespace {

// The process id and a random number keep parallel or repeated runs from meeting on one name. The
// result stays near thirty characters, well within sun_path, into which a test below copies it.
std::string unique_name() {
  std::random_device random;
  return "corvane-test/" + std::to_string(getpid()) + "/" + std::to_string(random());
}

// Arguments the running instance received, waited for with a bound.
struct Received {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::vector<std::string>> lists;

  void add(std::vector<std::string> arguments) {
    std::lock_guard lock(mutex);
    lists.push_back(std::move(arguments));
    changed.notify_all();
  }
  // The predicate is checked under the lock before waiting, so a list that arrived earlier counts
  // at once. After five seconds the result is false, and the test fails instead of hanging.
  bool wait_for_count(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), [&] { return lists.size() >= count; });
  }
};

TEST(SingleInstance, ASecondStartHandsItsArgumentsToTheFirst) {
  const auto name = unique_name();
  auto first = claim_instance(name, {});
  ASSERT_TRUE(first.listener) << first.error;
  EXPECT_FALSE(first.handed_over);
  Received received;
  first.listener->start(
      [&received](std::vector<std::string> arguments) { received.add(std::move(arguments)); });

  const std::vector<std::string> arguments = {"mailto:someone@example.test?subject=Hi",
                                              "weird \"quoted\" ünïcode"};
  const auto second = claim_instance(name, arguments);
  EXPECT_TRUE(second.handed_over);
  EXPECT_FALSE(second.listener);
  const auto third = claim_instance(name, {});
  EXPECT_TRUE(third.handed_over);

  ASSERT_TRUE(received.wait_for_count(2));
  EXPECT_EQ(received.lists[0], arguments);
  EXPECT_TRUE(received.lists[1].empty());
}

TEST(SingleInstance, AStartBeforeTheListenerRunsWaitsForIt) {
  const auto name = unique_name();
  auto first = claim_instance(name, {});
  ASSERT_TRUE(first.listener) << first.error;
  Received received;
  std::thread later([&] { EXPECT_TRUE(claim_instance(name, {"mailto:a@b.test"}).handed_over); });
  // Gives the thread time to make its claim while the name is held but start() has not been called
  // yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  first.listener->start([&received](std::vector<std::string> a) { received.add(std::move(a)); });
  later.join();
  ASSERT_TRUE(received.wait_for_count(1));
  EXPECT_EQ(received.lists[0], std::vector<std::string>{"mailto:a@b.test"});
}

TEST(SingleInstance, TheNameIsFreeOnceTheInstanceEnds) {
  const auto name = unique_name();
  {
    // The inner scope destroys the claim and its listener, which has to release the name before
    // the next claim is made.
    auto first = claim_instance(name, {});
    ASSERT_TRUE(first.listener) << first.error;
    first.listener->start([](std::vector<std::string>) {});
  }
  const auto next = claim_instance(name, {"mailto:a@b.test"});
  EXPECT_TRUE(next.listener) << "the name was left taken: " << next.error;
  EXPECT_FALSE(next.handed_over);
}

TEST(SingleInstance, IgnoresMalformedHandOversAndKeepsServing) {
  const auto name = unique_name();
  auto first = claim_instance(name, {});
  ASSERT_TRUE(first.listener) << first.error;
  Received received;
  first.listener->start([&received](std::vector<std::string> a) { received.add(std::move(a)); });

  for (const std::string& junk : {std::string("not json"), std::string(R"({"a":1})"),
                                  std::string(R"([1,2])"), std::string(100 * 1024, '[')}) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The first byte of sun_path stays zero, which on Linux selects the abstract namespace. Such
    // names are not null-terminated, so the length passed to connect must count exactly the zero
    // byte and the name.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), length), 0);
    // The listener may close before it has taken all 100 KiB, so a failed send is acceptable, and
    // MSG_NOSIGNAL keeps it from killing the test with SIGPIPE.
    [[maybe_unused]] const auto sent = ::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    char answer[8];
    EXPECT_LE(::recv(fd, answer, sizeof answer, 0), 0) << "a malformed hand-over was answered";
    ::close(fd);
  }
  EXPECT_TRUE(claim_instance(name, {"mailto:x@y.test"}).handed_over);
  ASSERT_TRUE(received.wait_for_count(1));
  EXPECT_EQ(received.lists.size(), 1u);
  EXPECT_EQ(received.lists[0], std::vector<std::string>{"mailto:x@y.test"});
}

}  // namespace
