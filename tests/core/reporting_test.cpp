/*
 * Follows a StatusContext through its life: the first report stores its text and the system's
 * reason, later reports leave it alone, and clearError makes room for the next. The same context
 * holds a stack of names, joined by slashes for nested entries, and logStatus hands error and name
 * together to a ProgressSink. The sink keeps its counters as fields and also reports each change
 * as an event. Tests that make allocations fail go through allocation_faults, whose state lives
 * outside the context, so they reset it before arming it and again before going on.
 */
#include "core/reporting.h"

#include <gtest/gtest.h>

#include <string>

#include <cerrno>

#include "core/memory.h"
#include "platform/file_system.h"
#include "support/numbered_name.h"
#include "support/recording_sink.h"

namespace miroha {
namespace {

using testing::numberedName;

// Lets a unique_ptr release the context through destroyStatusContext, also when a failed ASSERT
// leaves the test early.
struct StatusDeleter {
  void operator()(StatusContext* context) const { destroyStatusContext(context); }
};
using StatusPtr = std::unique_ptr<StatusContext, StatusDeleter>;

TEST(StatusContext, FreshContextHasNoErrorAndNoName) {
  StatusPtr status(createStatusContext(0));
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(hasError(status.get()), 0);
  EXPECT_STREQ(errorText(status.get()), "");
  EXPECT_EQ(currentName(status.get()), nullptr);
}

TEST(StatusContext, FirstErrorWinsUntilCleared) {
  StatusPtr status(createStatusContext(0));
  reportError(status.get(), "first");
  reportError(status.get(), "second");
  // Each kind of report has to respect the error already there, so the joined and the allocation
  // forms are tried as well as the plain one.
  reportJoinedError(status.get(), "third", "x");
  reportAllocFailure(status.get(), "p", 1);
  EXPECT_STREQ(errorText(status.get()), "first");
  clearError(status.get());
  EXPECT_EQ(hasError(status.get()), 0);
  EXPECT_STREQ(errorText(status.get()), "");
  reportError(status.get(), "after");
  EXPECT_STREQ(errorText(status.get()), "after");
}

TEST(StatusContext, ReportError2JoinsTextsAndSkipsTwoNulls) {
  struct Case {
    const char* first;
    const char* second;
    int32_t recorded;
    const char* text;
  } cases[] = {
      {"出力ファイル作成エラー(ファイル出力)/", "C:\\x", 1,
       "出力ファイル作成エラー(ファイル出力)/C:\\x"},
      {nullptr, "only second", 1, "only second"},
      {"only first", nullptr, 1, "only first"},
      {nullptr, nullptr, 0, ""},
  };
  // A null half is left out of the joined text, but the report still counts. With both halves null
  // there is nothing to report, and the context stays without an error.
  for (const Case& c : cases) {
    StatusPtr status(createStatusContext(0));
    reportJoinedError(status.get(), c.first, c.second);
    EXPECT_EQ(hasError(status.get()), c.recorded);
    EXPECT_STREQ(errorText(status.get()), c.text);
  }
}

TEST(StatusContext, AllocFailureNamesPurposeAndSize) {
  StatusPtr status(createStatusContext(0));
  reportAllocFailure(status.get(), nullptr, 4096);
  EXPECT_STREQ(errorText(status.get()), "メモリの確保に失敗(用途: データ用領域, size:4096[Byte])");
  clearError(status.get());
  // The largest 32-bit unsigned size; printed as a signed number it would come out as -1.
  reportAllocFailure(status.get(), "インデックス領域(PAKV5インデックス読み込み)", 4294967295u);
  EXPECT_STREQ(errorText(status.get()),
               "メモリの確保に失敗(用途: インデックス領域(PAKV5インデックス読み込み), "
               "size:4294967295[Byte])");
}

TEST(StatusContext, TextsOfEveryLengthAroundAndFarPastTheBufferAreStoredWhole) {
  // A 16-byte buffer: texts just below, at and above it, one far past it,
  // then short ones again, each after the one before was cleared.
  StatusPtr status(createStatusContext(16));
  // With its terminator a text of 15 characters takes exactly 16 bytes, and 16 characters is the
  // first length that does not fit. The short texts after the long ones would show leftovers of an
  // earlier text. Length 0 still counts as an error, with an empty text.
  for (size_t length : {1, 14, 15, 16, 17, 5000, 3, 5001, 40000, 0, 2}) {
    // The letter depends on the length, so neighbouring cases differ in content too: 14 gives 'o',
    // 15 gives 'p'.
    const std::string text(length, static_cast<char>('a' + length % 26));
    clearError(status.get());
    reportError(status.get(), text.c_str());
    EXPECT_EQ(hasError(status.get()), 1) << length;
    EXPECT_EQ(errorText(status.get()), text) << length;
  }
  // Both halves of a joined text, the whole past the buffer.
  clearError(status.get());
  reportJoinedError(status.get(), std::string(30, 'p').c_str(), std::string(30, 'q').c_str());
  EXPECT_EQ(errorText(status.get()), std::string(30, 'p') + std::string(30, 'q'));
}

TEST(StatusContext, ErrorCountsEvenWhenItsTextCannotBeStored) {
  StatusPtr status(createStatusContext(16));
  allocation_faults::reset();
  // The 100 characters do not fit the 16-byte buffer, so storing them needs an allocation, and
  // this makes the first one fail.
  allocation_faults::failAt(0);
  reportError(status.get(), std::string(100, 'y').c_str());
  allocation_faults::reset();
  // The flag does not depend on the text: a caller that tests hasError still sees the failure
  // although errorText is empty.
  EXPECT_EQ(hasError(status.get()), 1);
  EXPECT_STREQ(errorText(status.get()), "");
  // The context stays usable: the next error after a clear is stored.
  clearError(status.get());
  reportError(status.get(), std::string(100, 'z').c_str());
  EXPECT_EQ(errorText(status.get()), std::string(100, 'z'));
}

TEST(StatusContext, CreationFailsCleanlyWhenAnyAllocationFails) {
  // Each of the first three allocations fails in turn, and each time the result must be null
  // rather than a half-built context.
  for (int64_t i = 0; i < 3; ++i) {
    allocation_faults::reset();
    allocation_faults::failAt(i);
    EXPECT_EQ(createStatusContext(0), nullptr) << i;
  }
  allocation_faults::reset();
}

// An error recorded on another thread's context arrives whole: its text, its
// message and argument for the front ends, what an allocation was for, the
// system's reason; an error already there wins, and the likelier refusal is
// kept as noteRefusal keeps it.
TEST(StatusContext, CopiedErrorIsTheOneRecordedUnlessOneIsThere) {
  StatusPtr withArgument(createStatusContext(0));
  errno = EIO;
  platform::clearLastSystemError();
  reportError(withArgument.get(), MessageId::pakExtractNestingTooDeep, "inner.pak");
  StatusPtr allocation(createStatusContext(0));
  reportAllocFailure(allocation.get(), MessageId::corePurposeData, 4096);
  StatusPtr refusalOnly(createStatusContext(0));
  // A refusal is not an error: this context has one noted while hasError stays 0, so copying from
  // it must carry the refusal and leave the target without an error.
  noteRefusal(refusalOnly.get(), kRefusalCertain, MessageId::refusalPakV5,
              MessageId::refusalPakNoRecords, 7);
  struct Case {
    const StatusContext* from;
    bool targetHasError;
    bool copied;
  } cases[] = {
      {withArgument.get(), false, true},
      {allocation.get(), false, true},
      {withArgument.get(), true, false},
      {refusalOnly.get(), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(errorText(c.from));
    StatusPtr to(createStatusContext(0));
    // Every target starts with a plausible refusal, so the copy has something to outrank or to
    // leave in place.
    noteRefusal(to.get(), kRefusalPlausible, MessageId::refusalGrp, MessageId::refusalPakVersion);
    if (c.targetHasError) reportError(to.get(), "already");
    copyError(c.from, to.get());
    EXPECT_EQ(hasError(to.get()), c.copied || c.targetHasError ? 1 : 0);
    if (c.copied) {
      EXPECT_STREQ(errorText(to.get()), errorText(c.from));
      EXPECT_EQ(to->messageId, c.from->messageId);
      EXPECT_EQ(to->purposeId, c.from->purposeId);
      EXPECT_EQ(to->allocationSize, c.from->allocationSize);
      EXPECT_EQ(to->systemError, c.from->systemError);
      // EXPECT_STREQ would accept two nulls as well, but the branch spells out that an error
      // without an argument must arrive without one, not with an empty string.
      if (errorArgument(c.from) == nullptr) {
        EXPECT_EQ(errorArgument(to.get()), nullptr);
      } else {
        EXPECT_STREQ(errorArgument(to.get()), errorArgument(c.from));
      }
    } else if (c.targetHasError) {
      EXPECT_STREQ(errorText(to.get()), "already");
    }
    // The certain refusal outranks the plausible one already noted.
    const bool certain = c.from == refusalOnly.get();
    EXPECT_EQ(to->refusalFrame, certain ? MessageId::refusalPakV5 : MessageId::refusalGrp);
    // The 7 was given with the certain refusal. The plausible one was noted without a value, which
    // reads as 0.
    EXPECT_EQ(to->refusalValue, certain ? 7u : 0u);
  }
  // Copying leaves the source as it was, including its argument.
  EXPECT_STREQ(errorArgument(withArgument.get()), "inner.pak");
}

TEST(NameStack, ChildNamesJoinWithASlash) {
  StatusPtr status(createStatusContext(0));
  // With nothing on the stack the child name still gets its slash, as if joined to an empty
  // parent.
  ASSERT_TRUE(pushChildName(status.get(), "a.pak"));
  EXPECT_STREQ(currentName(status.get()), "/a.pak");
  clearNames(status.get());
  ASSERT_TRUE(pushName(status.get(), "C:\\x\\data.pak"));
  ASSERT_TRUE(pushChildName(status.get(), "bg\\title.grp"));
  EXPECT_STREQ(currentName(status.get()), "C:\\x\\data.pak/bg\\title.grp");
  EXPECT_EQ(popName(status.get()), 1);
  EXPECT_STREQ(currentName(status.get()), "C:\\x\\data.pak");
}

TEST(NameStack, PopAtTheBottomEmptiesItButKeepsIt) {
  StatusPtr status(createStatusContext(0));
  ASSERT_TRUE(pushName(status.get(), "x"));
  EXPECT_EQ(popName(status.get()), 1);
  // The answer tells whether a name was there to remove. A pop on the empty stack must not move
  // nameTop below 0, where an unsigned index would wrap around.
  EXPECT_EQ(popName(status.get()), 0);
  EXPECT_EQ(status->nameTop, 0u);
  EXPECT_EQ(currentName(status.get()), nullptr);
}

TEST(NameStack, ThousandsOfPushesKeepEveryNameAndPopBackToTheBottom) {
  // Far past any first allocation; twice, the second time after clearNames,
  // which keeps the slots: then each push allocates its copy and nothing more.
  StatusPtr status(createStatusContext(0));
  constexpr int kDepth = 5000;
  for (int round = 0; round < 2; ++round) {
    // Starts the count anew in each round, so the check below sees the pushes of that round alone.
    allocation_faults::reset();
    for (int i = 0; i < kDepth; ++i) {
      ASSERT_TRUE(pushName(status.get(), numberedName("n", i).c_str()));
    }
    if (round == 1) {
      // Exactly one allocation for each of the 5000 pushes: the copy of the name. Any growth of
      // the slots would raise the count.
      EXPECT_EQ(allocation_faults::count(), uint64_t{kDepth});
    }
    // Each pop uncovers the name pushed before it, down to the empty bottom.
    for (int i = kDepth - 1; i >= 0; --i) {
      // ASSERT rather than EXPECT, so that one wrong name ends the test instead of repeating up to
      // 5000 failures.
      ASSERT_STREQ(currentName(status.get()), ("n" + std::to_string(i)).c_str()) << round;
      ASSERT_EQ(popName(status.get()), 1) << i;
    }
    EXPECT_EQ(currentName(status.get()), nullptr);
    EXPECT_EQ(popName(status.get()), 0);
    clearNames(status.get());
  }
}

TEST(NameStack, FailedCopyLeavesTheStackAsItWas) {
  StatusPtr status(createStatusContext(0));
  ASSERT_TRUE(pushName(status.get(), "kept"));
  allocation_faults::reset();
  // The next allocation is the one pushName needs for "lost"; when it fails, the push must answer
  // 0 without having moved the top.
  allocation_faults::failAt(0);
  EXPECT_EQ(pushName(status.get(), "lost"), 0);
  allocation_faults::reset();
  EXPECT_EQ(status->nameTop, 1u);
  EXPECT_STREQ(currentName(status.get()), "kept");
}

TEST(ProgressSink, DefaultsAnswerGoOnAndCountersStillCount) {
  // A plain ProgressSink with nothing overridden, so the default event handlers run while the
  // counters in its fields are checked.
  ProgressSink listener;
  ProgressSink* sink = &listener;
  EXPECT_EQ(isCancelled(sink), 0);
  addDoneFiles(sink, 2);
  setTotalFiles(sink, 5);
  addTotalEntries(sink, 7);
  addDoneEntries(sink, 3);
  addWritten(sink, 1);
  EXPECT_EQ(sink->doneFiles, 2u);
  EXPECT_EQ(sink->totalFiles, 5u);
  EXPECT_EQ(sink->totalEntries, 7u);
  EXPECT_EQ(sink->doneEntries, 3u);
  EXPECT_EQ(sink->written, 1u);
  // A null sink is allowed and means nobody asked to cancel.
  EXPECT_EQ(isCancelled(nullptr), 0);
}

TEST(ProgressSink, CountersReportTheirCurrentValues) {
  testing::RecordingSink recorder;
  ProgressSink* sink = recorder.sink();
  addDoneFiles(sink, 1);
  addDoneFiles(sink, 1);
  setTotalFiles(sink, 5);
  // Adding zero changes no total but still produces an event, the first entryProgress line below.
  addTotalEntries(sink, 0);
  addWritten(sink, 4);
  addDoneEntries(sink, 2);
  // File events read done/total, entry events written,done/total. Adding 4 written gives "4,0/0",
  // and adding 2 done entries after it gives "4,2/0". Each event shows the values after its own
  // change.
  const std::vector<std::string> expected{"fileProgress:1/0",    "fileProgress:2/0",
                                          "fileProgress:2/5",    "entryProgress:0,0/0",
                                          "entryProgress:4,0/0", "entryProgress:4,2/0"};
  EXPECT_EQ(recorder.events(), expected);
}

// The reason of a failed system call travels with the first error only, and
// clearError forgets both it and the platform's record.
TEST(StatusContext, SystemReasonIsTakenWithTheFirstErrorAndClearedWithIt) {
  StatusPtr status(createStatusContext(0));
  clearError(status.get());
  EXPECT_EQ(status->systemError, 0);
  // A directory under a missing parent cannot be created, which gives a system call that fails
  // with a known reason, ENOENT.
  ASSERT_FALSE(platform::createDirectory("\\nonexistent-parent\\child"));
  EXPECT_EQ(platform::lastSystemError(), ENOENT);
  reportJoinedError(status.get(), "create failed: ", "x");
  EXPECT_EQ(status->systemError, ENOENT);
  // A later failure does not replace the reason of the error already recorded.
  ASSERT_FALSE(platform::deleteFile("\\nonexistent-parent"));
  // The earlier error is still recorded, so this report changes neither its text nor its reason.
  reportError(status.get(), "second");
  EXPECT_EQ(status->systemError, ENOENT);

  clearError(status.get());
  EXPECT_EQ(status->systemError, 0);
  EXPECT_EQ(platform::lastSystemError(), 0);
  // No system call has failed since the clear, so the new error carries no reason. Had the
  // platform's record survived, the old ENOENT would be attached to an unrelated error.
  reportAllocFailure(status.get(), "p", 1);
  EXPECT_EQ(status->systemError, 0);
}

// The one log event carries the whole record: the text, the name and the
// system's reason of the recorded error; nothing for a null status or
// listener.
TEST(ProgressSink, LogStatusDeliversTheRecordWithItsReason) {
  StatusPtr status(createStatusContext(0));
  pushName(status.get(), "in.pak");
  ASSERT_FALSE(platform::createDirectory("\\nonexistent-parent\\child"));
  reportError(status.get(), "mkdir failed");
  // Copies the record's texts into its own strings while the call lasts, so the test can compare
  // them afterwards.
  struct Listener : ProgressSink {
    void log(const LogRecord& record) override {
      ++calls;
      message = record.text;
      name = record.name;
      reason = record.reason;
    }
    std::string message, name;
    // Starts at -1, which differs from both ENOENT and the 0 of an error without a reason, so a
    // missing call cannot pass for a delivered one.
    int32_t reason = -1;
    int calls = 0;
  } seen;
  logStatus(&seen, status.get());
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.message, "mkdir failed");
  EXPECT_EQ(seen.name, "in.pak");
  EXPECT_EQ(seen.reason, ENOENT);
  logStatus(&seen, nullptr);
  logStatus(nullptr, status.get());
  EXPECT_EQ(seen.calls, 1);
}

}  // namespace
}  // namespace miroha
