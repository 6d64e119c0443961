/*
 * Exercises the event queue directly, then the same queue through a reporter's own calls. The
 * direct tests hold the queue's lock from the test thread while another thread pushes, which
 * forces the timed wait to run out, and then drain the queue to see what got in. The reporter
 * tests use options that leave the test as the one consumer, so queued counts and order stay
 * predictable. Draining happens after producers are joined, since an empty result from take is
 * what ends each check.
 */
#include "telemetry/reporter/event_queue.h"

#include <gtest/gtest.h>

#include <thread>

#include "telemetry/reporter/event_reporter.h"

TEST(EventQueueTest, FifoAndDropWhenLockBusyPastTheWait) {
  EventQueue queue;
  EXPECT_FALSE(queue.take());
  EXPECT_TRUE(queue.push({1, "a1", "l1", "c1"}));
  EXPECT_TRUE(queue.push({2, "a2", "l2", "c2"}));
  {
    // The push comes from a second thread because the lock has to belong to someone other than the
    // producer for its wait to time out.
    std::lock_guard<TimedLock> held(queue.lock());
    const auto start = std::chrono::steady_clock::now();
    std::thread producer([&] { EXPECT_FALSE(queue.push({3, "a3", "l3", "c3"})); });
    producer.join();
    // Starting and joining the thread can only add time, so a lower bound is enough to show that
    // the push waited instead of giving up at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
  }
  auto first = queue.take();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->eventNumber, 1);
  EXPECT_EQ(first->action, "a1");
  EXPECT_EQ(queue.take()->category, "c2");
  EXPECT_FALSE(queue.take());  // the dropped event never arrived
}

TEST(EventQueueTest, LastEventClosesTheQueueButQueuedOnesStay) {
  EventQueue queue;
  EXPECT_TRUE(queue.push({1, "a1", "", "c"}));
  EXPECT_TRUE(queue.pushAndClose({2, "last", "", "c"}));
  EXPECT_FALSE(queue.push({3, "late", "", "c"}));
  EXPECT_FALSE(queue.pushAndClose({4, "late", "", "c"}));
  EXPECT_EQ(queue.take()->action, "a1");
  EXPECT_EQ(queue.take()->action, "last");
  EXPECT_FALSE(queue.take());

  // A lock busy past the wait loses the last event, but the queue closes all the same.
  EventQueue busy;
  {
    std::lock_guard<TimedLock> held(busy.lock());
    std::thread closer([&] { EXPECT_FALSE(busy.pushAndClose({1, "last", "", "c"})); });
    // Joining inside the scope keeps the lock held for the closer's whole wait.
    closer.join();
  }
  EXPECT_FALSE(busy.push({2, "late", "", "c"}));
  EXPECT_FALSE(busy.take());
}

TEST(EventQueueTest, ConcurrentProducersAllArriveInLockOrder) {
  EventQueue queue;
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // The number carries both producer and position: thread 3's last event is 3 * 1000 + 199 =
      // 3199, which splits back into 3 and 199. This needs kEach to stay at or below 1000. A push
      // that timed out is not noticed here but makes the final count fall short.
      for (int i = 0; i < kEach; ++i) queue.push({t * 1000 + i, "a", "l", "c"});
    });
  }
  for (auto& thread : threads) thread.join();
  // Starting at -1 lets position 0 pass the strictly-greater check.
  std::vector<int> lastPerThread(kThreads, -1);
  int count = 0;
  while (auto event = queue.take()) {
    const int t = event->eventNumber / 1000, i = event->eventNumber % 1000;
    EXPECT_GT(i, lastPerThread[t]);  // each producer's own order is kept
    lastPerThread[t] = i;
    ++count;
  }
  EXPECT_EQ(count, kThreads * kEach);
}

// The queue side alone: no transport and no reporter thread taking events away.
EventReporter::Options queueOnly() {
  EventReporter::Options options;
  options.withoutTransport = true;
  options.startThread = false;
  options.machineFacts = hitformat::MachineFacts{};
  return options;
}

TEST(EventReporterTest, QueuedEventsAnswerZeroAndSendNowWithoutTransportAnswersMinusOne) {
  EventReporter reporter(queueOnly());
  EXPECT_EQ(reporter.reportEvent("Install", "1.Launch", "", true), -1);
  EXPECT_EQ(reporter.queuedEventCount(), 0u);
  // A null label is accepted and comes out of the queue as an empty string, as checked below.
  EXPECT_EQ(reporter.reportEvent("Install", "1.Launch", nullptr, false), 0);
  EXPECT_EQ(reporter.reportNumberedEvent(7, "3.Downloading...", false, "50", "Install"), 0);
  auto first = reporter.takeQueuedEvent();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->category, "Install");
  EXPECT_EQ(first->label, "");
  EXPECT_EQ(first->eventNumber, 0);
  auto second = reporter.takeQueuedEvent();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->eventNumber, 7);
  EXPECT_EQ(second->action, "3.Downloading...");
}

// One thread replaces the context while another reads it; a name from one call paired with a URL
// from another would show as differing numbers.
TEST(EventReporterTest, ProductContextIsReplacedWhole) {
  EventReporter reporter(queueOnly());
  reporter.setProductContext(2, "Corvane Vantor", "https://h/x_64.exe", false);
  std::thread writer([&] {
    for (int i = 0; i < 500; ++i) {
      reporter.setProductContext(i, "name" + std::to_string(i), "url" + std::to_string(i), i % 2);
    }
  });
  for (int i = 0; i < 500; ++i) {
    auto context = reporter.productContext();
    // Reads made before the writer's first call still see the initial product name, which has no
    // number to compare. Otherwise "name12" and "url12" must both leave "12".
    if (context.softwareName.rfind("name", 0) == 0) {
      EXPECT_EQ(context.softwareName.substr(4), context.extraDownloadUrl.substr(3));
    }
  }
  writer.join();
}
