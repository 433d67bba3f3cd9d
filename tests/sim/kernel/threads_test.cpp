// The thread services as the freeze uses them: the id list, the status and
// attribute words, suspend and resume with their refusals, the argument copy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/kernel.h"
#include "sim/machine/machine.h"
#include "sim_log.h"

namespace {

using sim_test::Log;
using sim_test::Note;
using sim_test::Scripted;
using ::testing::ElementsAre;

int32_t ReturnAtOnce(uint32_t, void*) {
  return 7;
}
int32_t DelayForever(uint32_t, void*) {
  while (true) sceKernelDelayThread(1000000);
}

// Reads one thread's status word. size has to be filled in before the call, which refuses a record
// of another size. A failed lookup gives 0xFFFFFFFF, which the tests use to tell that an id is
// gone.
uint32_t StatusOf(int32_t id) {
  ThreadStatus status{};
  status.size = sizeof(status);
  if (sceKernelReferThreadStatus(id, &status) != 0) return 0xFFFFFFFFu;
  return status.status;
}

// The result of the call is not checked, so pass an id that is known to exist, such as one just
// created.
uint32_t AttributeOf(int32_t id) {
  ThreadStatus status{};
  status.size = sizeof(status);
  sceKernelReferThreadStatus(id, &status);
  return status.attribute;
}

// GoogleTest builds a new fixture for each test, so reset_ is constructed before the body runs and
// destroyed after it. Tests that compare the whole log rely on starting with an empty one.
class ThreadsTest : public ::testing::Test {
  sim_test::LogReset reset_;
};

TEST_F(ThreadsTest, IdListStoresAtMostCapacityInCreationOrderAndCountsAll) {
  sim::Machine machine(sim::Scenario{});
  std::vector<int32_t> created;
  // 70 threads and the two the machine makes itself come to 72, more than the 64 places in ids, so
  // the stored part and the total differ.
  for (int i = 0; i < 70; ++i) {
    created.push_back(sceKernelCreateThread("t", ReturnAtOnce, 40, 4096, 0, nullptr));
  }
  int32_t ids[64] = {};
  // Starts at a value no list can have, so a count that was not written would show.
  int32_t count = -1;
  ASSERT_EQ(sceKernelGetThreadmanIdList(kThreadListThreads, ids, 64, &count), 0);
  std::vector<sim::ThreadInfo> all = machine.Threads();
  ASSERT_EQ(all.size(), 72u);  // module starter and loader first
  EXPECT_EQ(count, 72);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(ids[i], all[i].id) << i;

  // A thread whose entry returned stays in the list, dormant, until it is
  // deleted; the rest keep their order.
  sceKernelStartThread(created[0], 0, nullptr);
  // Starting only makes the thread ready. The machine has to run for its entry to be called and to
  // return.
  machine.RunFor(10);
  ASSERT_EQ(sceKernelGetThreadmanIdList(kThreadListThreads, ids, 3, &count), 0);
  EXPECT_EQ(count, 72);
  // The starter and the loader take places 0 and 1, so the first created thread is at 2 even with
  // a capacity of 3.
  EXPECT_EQ(ids[2], created[0]);
  EXPECT_EQ(StatusOf(created[0]), kThreadStatusDormant);
  ASSERT_EQ(sceKernelDeleteThread(created[0]), 0);
  ASSERT_EQ(sceKernelGetThreadmanIdList(kThreadListThreads, ids, 3, &count), 0);
  EXPECT_EQ(count, 71);
  EXPECT_EQ(ids[1], all[1].id);
  // Deleting closes the gap: 72 becomes 71, and created[1] moves up from place 3 to place 2.
  EXPECT_EQ(ids[2], created[1]);
}

int32_t CountRuns(uint32_t, void*) {
  Note("run");
  return 3;
}

// Only a dormant thread may be deleted; one whose entry returned may also be
// started again, as on the handheld.
TEST_F(ThreadsTest, ReturnedThreadCanStartAgainAndOnlyDormantOnesAreDeleted) {
  // The lambda below captures nothing, so its results leave through statics, which are checked
  // once the machine has run.
  static int32_t whileWaiting = 0, self = 0, unknown = 0, again = 0;
  sim::Scenario scenario;
  // A lower number is a stronger priority. Both children have 10 against the owner's 20, so each
  // start hands over the processor at once: "once" has returned and "waiting" is in its delay
  // before the owner goes on.
  scenario.threads = {Scripted("owner", 20, [] {
    int32_t once = sceKernelCreateThread("once", CountRuns, 10, 4096, 0, nullptr);
    int32_t waiting = sceKernelCreateThread("waiting", DelayForever, 10, 4096, 0, nullptr);
    sceKernelStartThread(once, 0, nullptr);
    sceKernelStartThread(waiting, 0, nullptr);
    whileWaiting = sceKernelDeleteThread(waiting);
    // The caller is running and so not dormant; a thread cannot remove itself this way.
    // sceKernelExitDeleteThread is the call for that.
    self = sceKernelDeleteThread(sceKernelGetThreadId());
    again = sceKernelStartThread(once, 0, nullptr);
    // The second run has already returned by now, so the delete succeeds and the next one finds no
    // such thread.
    sceKernelDeleteThread(once);
    unknown = sceKernelDeleteThread(once);
    return 0;
  })};
  sim::Machine machine(scenario);
  machine.RunFor(100);
  EXPECT_THAT(Log(), ElementsAre("run", "run"));
  EXPECT_EQ(again, 0);
  EXPECT_EQ(whileWaiting, kernel_error::kNotDormant);
  EXPECT_EQ(self, kernel_error::kNotDormant);
  EXPECT_EQ(unknown, kernel_error::kUnknownThread);
  ThreadStatus status{};
  status.size = sizeof(status);
  // Place 3 is "once", after the two system threads and the owner. The machine still lists a
  // deleted thread, which gives the test an id that the service itself no longer knows.
  EXPECT_EQ(sceKernelReferThreadStatus(machine.Threads()[3].id, &status),
            kernel_error::kUnknownThread);
}

// Stands for a resource held on a thread's stack; its note proves that the destructor ran.
struct HeldByFrame {
  ~HeldByFrame() { Note("released"); }
};

// The exit call must not return. If it did, "after" would be logged and the destructor would still
// run, so the log tells a real exit from an ordinary return.
int32_t ExitDeleteMidway(uint32_t, void*) {
  HeldByFrame held;
  Note("before");
  sceKernelExitDeleteThread(5);
  Note("after");
  return 0;
}

// A thread that ends itself by exit-and-delete runs nothing after the call,
// lets go of what its frames hold, leaves the id list at once and can be
// neither looked at nor started again; from no thread the call comes back.
TEST_F(ThreadsTest, ExitDeleteEndsTheCallerAndTakesItOutOfTheList) {
  sim::Machine machine(sim::Scenario{});
  const int32_t id = sceKernelCreateThread("goes", ExitDeleteMidway, 40, 4096, 0, nullptr);
  int32_t ids[8];
  int32_t before = 0, after = 0;
  sceKernelGetThreadmanIdList(kThreadListThreads, ids, 8, &before);
  ASSERT_EQ(sceKernelStartThread(id, 0, nullptr), 0);
  machine.RunFor(10);
  sceKernelGetThreadmanIdList(kThreadListThreads, ids, 8, &after);

  // "released" without "after" means that the frame was unwound from inside the exit call.
  EXPECT_THAT(Log(), ElementsAre("before", "released"));
  EXPECT_EQ(after, before - 1);
  EXPECT_EQ(StatusOf(id), 0xFFFFFFFFu);
  EXPECT_EQ(sceKernelStartThread(id, 0, nullptr), kernel_error::kUnknownThread);
  // The thread was the last one created, so it is the last in the machine's own list, where it
  // stays with both flags set.
  const sim::ThreadInfo gone = machine.Threads().back();
  EXPECT_TRUE(gone.ended);
  EXPECT_TRUE(gone.deleted);
  // The test body runs on no simulated thread, so there is nothing to end and the call returns an
  // error.
  EXPECT_EQ(sceKernelExitDeleteThread(0), kernel_error::kOutsideThread);
}

TEST_F(ThreadsTest, IdListRefusesOtherTypesAndBadArrays) {
  sim::Machine machine(sim::Scenario{});
  int32_t ids[4];
  int32_t count = 0;
  // 2 is not the thread list's type, and the error is negative. The exact code is left open here,
  // as in the next two checks.
  EXPECT_LT(sceKernelGetThreadmanIdList(2, ids, 4, &count), 0);
  EXPECT_LT(sceKernelGetThreadmanIdList(kThreadListThreads, nullptr, 4, &count), 0);
  EXPECT_LT(sceKernelGetThreadmanIdList(kThreadListThreads, ids, -1, &count), 0);
  // A null array is accepted when the capacity is 0, as nothing is stored. This is a way to ask
  // for the count alone, here the starter and the loader.
  EXPECT_EQ(sceKernelGetThreadmanIdList(kThreadListThreads, nullptr, 0, &count), 0);
  EXPECT_EQ(count, 2);
}

// Every state's status word, read by a thread that sets the states up.
TEST_F(ThreadsTest, StatusWordShowsEachState) {
  static std::vector<uint32_t> seen;
  // A static outlives the test, so a repeated run in the same process would otherwise add to the
  // old entries.
  seen.clear();
  sim::Scenario scenario;
  // The priorities set up the states. The observer at 20 keeps "ready" at 40 from running, while
  // "returned" at 10 runs to its end inside its start call. "dormant" is not started at all.
  scenario.threads = {Scripted("observer", 20, [] {
    int32_t dormant = sceKernelCreateThread("dormant", ReturnAtOnce, 40, 4096, 0, nullptr);
    int32_t ready = sceKernelCreateThread("ready", DelayForever, 40, 4096, 0, nullptr);
    int32_t returned = sceKernelCreateThread("returned", ReturnAtOnce, 10, 4096, 0, nullptr);
    sceKernelStartThread(ready, 0, nullptr);
    sceKernelStartThread(returned, 0, nullptr);
    seen.push_back(StatusOf(dormant));
    seen.push_back(StatusOf(ready));
    seen.push_back(StatusOf(returned));
    seen.push_back(StatusOf(sceKernelGetThreadId()));
    // Suspending a ready thread replaces its status: the word read next is suspended alone,
    // without the ready bit.
    sceKernelSuspendThread(ready);
    seen.push_back(StatusOf(ready));
    sceKernelResumeThread(ready);
    // While the observer sleeps for 10 microseconds, "ready" gets the processor and enters a delay
    // of 1000000, so it is still waiting when the observer wakes.
    sceKernelDelayThread(10);  // ready runs into its delay
    seen.push_back(StatusOf(ready));
    // Suspending a waiting thread adds to its status instead. Its delay goes on, so both bits are
    // set, and code that compares the word with a single value would miss this state.
    sceKernelSuspendThread(ready);
    seen.push_back(StatusOf(ready));
    return 0;
  })};
  sim::Machine machine(scenario);
  machine.RunFor(100);
  EXPECT_THAT(seen, ElementsAre(kThreadStatusDormant, kThreadStatusReady, kThreadStatusDormant,
                                kThreadStatusRunning, kThreadStatusSuspended, kThreadStatusWaiting,
                                kThreadStatusWaiting | kThreadStatusSuspended));
}

TEST_F(ThreadsTest, StatusRecordNeedsItsSizeAndAKnownThread) {
  sim::Machine machine(sim::Scenario{});
  int32_t id = sceKernelCreateThread("a-long-name-of-more-than-thirty-one-chars", ReturnAtOnce, 33,
                                     2048, 0, nullptr);
  ThreadStatus status{};
  // The record is 104 bytes long, as checked below, so 100 is refused although the thread exists.
  status.size = 100;
  EXPECT_EQ(sceKernelReferThreadStatus(id, &status), kernel_error::kIllegalArgument);
  EXPECT_EQ(sceKernelReferThreadStatus(id, nullptr), kernel_error::kIllegalArgument);
  status.size = sizeof(status);
  EXPECT_EQ(sceKernelReferThreadStatus(id + 1000, &status), kernel_error::kUnknownThread);
  ASSERT_EQ(sceKernelReferThreadStatus(id, &status), 0);
  EXPECT_EQ(status.size, 104u);
  // The name field keeps 31 characters and a terminator; the rest of the longer name is dropped.
  EXPECT_STREQ(status.name, "a-long-name-of-more-than-thirty");
  EXPECT_EQ(status.initialPriority, 33);
  EXPECT_EQ(status.stackSize, 2048);
}

// User mode passes from creator to created; the loader's kernel-mode thread
// creates kernel-mode threads with attributes 0.
TEST_F(ThreadsTest, AttributeMarksUserModeThreads) {
  // Each script creates a thread and stores the attribute word that the new thread got, for
  // checking after the run.
  static uint32_t fromUser = 0, fromKernel = 0, askedUser = 0;
  sim::Scenario scenario;
  scenario.threads = {
      Scripted("user", 20,
               [] {
                 fromUser =
                     AttributeOf(sceKernelCreateThread("c", ReturnAtOnce, 40, 4096, 0, nullptr));
                 return 0;
               }),
      Scripted(
          "kernel", 20,
          [] {
            // The closing false makes this script a kernel-mode thread. Its first child asks for
            // nothing and gets 0, and its second gets user mode because kThreadAttrUser is passed.
            fromKernel =
                AttributeOf(sceKernelCreateThread("c", ReturnAtOnce, 40, 4096, 0, nullptr));
            askedUser = AttributeOf(
                sceKernelCreateThread("c", ReturnAtOnce, 40, 4096, kThreadAttrUser, nullptr));
            return 0;
          },
          0, false)};
  sim::Machine machine(scenario);
  machine.RunFor(10);
  EXPECT_EQ(fromUser, kThreadAttrUser);
  EXPECT_EQ(fromKernel, 0u);
  EXPECT_EQ(askedUser, kThreadAttrUser);
}

TEST_F(ThreadsTest, SuspendAndResumeRefusals) {
  static int32_t self = 0, again = 0, resumeIdle = 0, unknown = 0, dormant = 0;
  sim::Scenario scenario;
  scenario.threads = {Scripted("caller", 20, [] {
    int32_t other = sceKernelCreateThread("other", DelayForever, 40, 4096, 0, nullptr);
    // Is created but not started, to have a dormant thread for the last refusal.
    int32_t never = sceKernelCreateThread("never", DelayForever, 40, 4096, 0, nullptr);
    // At 40 against the caller's 20 it stays ready and does not run while the refusals are
    // collected.
    sceKernelStartThread(other, 0, nullptr);
    self = sceKernelSuspendThread(sceKernelGetThreadId());
    // Comes before the first suspension on purpose: the thread is ready and has nothing to be
    // resumed from.
    resumeIdle = sceKernelResumeThread(other);
    sceKernelSuspendThread(other);
    // Suspensions do not nest. The second one is an error, and code that suspends many threads
    // must not count on one resume for each attempt.
    again = sceKernelSuspendThread(other);
    unknown = sceKernelSuspendThread(0x7FFFFFFF);
    dormant = sceKernelSuspendThread(never);
    return 0;
  })};
  sim::Machine machine(scenario);
  machine.RunFor(10);
  EXPECT_EQ(self, kernel_error::kIllegalThread);
  EXPECT_EQ(resumeIdle, kernel_error::kNotSuspended);
  EXPECT_EQ(again, kernel_error::kAlreadySuspended);
  EXPECT_EQ(unknown, kernel_error::kUnknownThread);
  EXPECT_EQ(dormant, kernel_error::kDormant);
}

// Logs the length and the text of the argument, which has to be zero-terminated because it is read
// as a C string.
int32_t EchoArgument(uint32_t length, void* argp) {
  Note(std::to_string(length) + ":" + static_cast<const char*>(argp));
  return 0;
}

TEST_F(ThreadsTest, StartCopiesTheArgumentBlockAndRefusesASecondStart) {
  static int32_t second = 0;
  sim::Scenario scenario;
  scenario.threads = {Scripted("starter", 20, [] {
    // The unused places are filled with zeros, and the whole array of 8 bytes is passed, hence the
    // "8:" in the log.
    char block[8] = "first";
    // 30 is weaker than the starter's 20, so the thread runs after the starter has returned and
    // its block is gone. It can log "first" only from a copy made by the start call.
    int32_t id = sceKernelCreateThread("echo", EchoArgument, 30, 4096, 0, nullptr);
    sceKernelStartThread(id, sizeof(block), block);
    std::strcpy(block, "later");  // the new thread has not run yet
    // The thread is ready by now and no longer dormant. The refused start must leave the first
    // copy alone, or "later" would be logged.
    second = sceKernelStartThread(id, sizeof(block), block);
    return 0;
  })};
  sim::Machine machine(scenario);
  machine.RunFor(10);
  EXPECT_THAT(Log(), ElementsAre("8:first"));
  EXPECT_EQ(second, kernel_error::kNotDormant);
}

TEST_F(ThreadsTest, EndedThreadKeepsItsResultAndItsIdIsNotReused) {
  sim::Machine machine(sim::Scenario{});
  int32_t first = sceKernelCreateThread("first", ReturnAtOnce, 40, 4096, 0, nullptr);
  sceKernelStartThread(first, 0, nullptr);
  machine.RunFor(10);
  int32_t next = sceKernelCreateThread("next", ReturnAtOnce, 40, 4096, 0, nullptr);
  // The first thread has ended, so its id could look free. Giving it out again would let an old id
  // name another thread.
  EXPECT_NE(next, first);
  ThreadStatus status{};
  status.size = sizeof(status);
  ASSERT_EQ(sceKernelReferThreadStatus(first, &status), 0);
  // 7 is what ReturnAtOnce returns. It can still be read after the end because the thread was not
  // deleted.
  EXPECT_EQ(status.exitStatus, 7);
  EXPECT_TRUE(machine.Threads()[2].ended);
}

TEST_F(ThreadsTest, CreateRefusesBadArguments) {
  sim::Machine machine(sim::Scenario{});
  EXPECT_LT(sceKernelCreateThread(nullptr, ReturnAtOnce, 40, 4096, 0, nullptr), 0);
  EXPECT_LT(sceKernelCreateThread("t", nullptr, 40, 4096, 0, nullptr), 0);
  EXPECT_EQ(machine.Threads().size(), 2u);
}

// One creation from the test body. Attributes of 0 make a kernel thread there, as no user-mode
// creator passes its mode on.
struct PriorityCase {
  sim::KernelRules rules;
  uint32_t attributes;
  int32_t priority;
  bool accepted;
};

// The strict kernel takes 8 to 119 for every thread; the lenient one, and the
// three-partition one, 1 to 126 for kernel threads, and still 8 to 119 for
// user threads.
TEST_F(ThreadsTest, CreateTakesOnlyTheKernelsPriorities) {
  using sim::KernelRules;
  // The cases lie on both sides of the limits. 119 and 120 frame the strict upper end, and 126
  // with kThreadAttrUser shows that the lenient range does not reach user threads.
  const PriorityCase cases[] = {
      {KernelRules::Strict, 0, 7, false},
      {KernelRules::Strict, 0, 8, true},
      {KernelRules::Strict, 0, 119, true},
      {KernelRules::Strict, 0, 120, false},
      {KernelRules::Strict, 0, 126, false},
      {KernelRules::Strict, kThreadAttrUser, 119, true},
      {KernelRules::Strict, kThreadAttrUser, 120, false},
      {KernelRules::Lenient, 0, 0, false},
      {KernelRules::Lenient, 0, 1, true},
      {KernelRules::Lenient, 0, 126, true},
      {KernelRules::Lenient, 0, 127, false},
      {KernelRules::Lenient, kThreadAttrUser, 7, false},
      {KernelRules::Lenient, kThreadAttrUser, 8, true},
      {KernelRules::Lenient, kThreadAttrUser, 119, true},
      {KernelRules::Lenient, kThreadAttrUser, 126, false},
      {KernelRules::ThreePartitions, 0, 126, true},
      {KernelRules::ThreePartitions, 0, 127, false},
      {KernelRules::ThreePartitions, kThreadAttrUser, 126, false},
  };
  for (const PriorityCase& c : cases) {
    sim::Scenario scenario;
    scenario.kernelRules = c.rules;
    // Each case needs a machine of its own, because the rules come from the scenario. It is
    // destroyed before the next case builds another.
    sim::Machine machine(scenario);
    const int32_t id =
        sceKernelCreateThread("t", ReturnAtOnce, c.priority, 4096, c.attributes, nullptr);
    const std::string label = std::to_string(static_cast<int>(c.rules)) + " attr " +
                              std::to_string(c.attributes) + " priority " +
                              std::to_string(c.priority);
    if (c.accepted) {
      EXPECT_GE(id, 0) << label;
    } else {
      EXPECT_EQ(id, kernel_error::kIllegalPriority) << label;
      // A refused creation leaves no half-made thread behind: the list still holds the starter and
      // the loader.
      EXPECT_EQ(machine.Threads().size(), 2u) << label;
    }
  }
}

// A user-mode caller makes user threads only, so the lenient kernel's wider
// range is not its to use.
TEST_F(ThreadsTest, UserCallerGetsTheUserRangeOnTheLenientKernel) {
  static int32_t fromUser = 0;
  sim::Scenario scenario;
  scenario.kernelRules = sim::KernelRules::Lenient;
  scenario.threads = {Scripted("user", 20, [] {
    // The same call with 126 and attributes of 0 is accepted from the test body on a lenient
    // kernel, so it is the caller's mode that decides here.
    fromUser = sceKernelCreateThread("k", ReturnAtOnce, 126, 4096, 0, nullptr);
    return 0;
  })};
  sim::Machine machine(scenario);
  machine.RunFor(10);
  EXPECT_EQ(fromUser, kernel_error::kIllegalPriority);
}

// A test's own thread may call the services while the machine stands still.
TEST_F(ThreadsTest, HostThreadCallsDoNotWaitOrMoveTime) {
  sim::Machine machine(sim::Scenario{});
  // Moves the clock off zero, so the last check also sees a clock that was set back.
  machine.RunFor(500);
  // A delay of a whole second returns 0 at once. Time moves while the machine runs, and waiting
  // here would block the test for good.
  EXPECT_EQ(sceKernelDelayThread(1000000), 0);
  EXPECT_EQ(sceDisplayWaitVblankStart(), 0);
  EXPECT_EQ(sceKernelGetThreadId(), kernel_error::kOutsideThread);
  EXPECT_EQ(machine.NowUs(), 500u);
}

// Uses no fixture and builds no machine. The services then have to report a negative error and not
// reach for a machine that is absent.
TEST(ThreadsNoMachine, ServicesFailWithoutAMachine) {
  EXPECT_LT(sceKernelCreateThread("t", ReturnAtOnce, 40, 4096, 0, nullptr), 0);
  EXPECT_LT(sceKernelGetThreadId(), 0);
  EXPECT_LT(sceKernelDelayThread(10), 0);
}

}  // namespace
