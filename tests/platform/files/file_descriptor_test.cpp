// Tests of the descriptor guard: it closes what it holds when dropped,
// reset or moved over, and hands the descriptor on without closing it.
#include "platform/files/file_descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

namespace pixharbor::test {
namespace {

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// A fresh descriptor to guard.
int OpenNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(FileDescriptor, ClosesWhatItHoldsOnceAndOnlyThat) {
  int dropped = -1;
  {
    FileDescriptor guard(OpenNull());
    dropped = guard.Get();
    ASSERT_GE(dropped, 0);
  }
  EXPECT_FALSE(IsOpen(dropped)) << "dropped";

  FileDescriptor none;
  EXPECT_EQ(none.Get(), -1);

  FileDescriptor reset(OpenNull());
  const int first = reset.Get();
  const int second = OpenNull();
  ASSERT_GE(second, 0);
  reset.Reset(second);
  EXPECT_FALSE(IsOpen(first)) << "replaced by Reset";
  EXPECT_TRUE(IsOpen(second));
  reset.Reset();
  EXPECT_FALSE(IsOpen(second)) << "Reset to none";
  EXPECT_EQ(reset.Get(), -1);

  FileDescriptor released(OpenNull());
  const int kept = released.Release();
  EXPECT_EQ(released.Get(), -1);
  EXPECT_TRUE(IsOpen(kept)) << "released";
  ::close(kept);
}

TEST(FileDescriptor, AMoveCarriesTheDescriptorAndClosesTheOneMovedOver) {
  FileDescriptor from(OpenNull());
  const int carried = from.Get();
  FileDescriptor to(std::move(from));
  EXPECT_EQ(to.Get(), carried);
  EXPECT_EQ(from.Get(), -1);  // NOLINT(bugprone-use-after-move): the moved-from state is the contract
  EXPECT_TRUE(IsOpen(carried));

  FileDescriptor other(OpenNull());
  const int overwritten = other.Get();
  other = std::move(to);
  EXPECT_EQ(other.Get(), carried);
  EXPECT_FALSE(IsOpen(overwritten));
  EXPECT_TRUE(IsOpen(carried));

  FileDescriptor& self = other;
  other = std::move(self);
  EXPECT_EQ(other.Get(), carried) << "a move onto itself keeps the descriptor";
  EXPECT_TRUE(IsOpen(carried));
}

}  // namespace
}  // namespace pixharbor::test
