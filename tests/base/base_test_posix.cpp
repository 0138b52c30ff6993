// Whole reads and writes through a pipe: short counts continue, the limit
// holds, the end comes early.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "base/descriptor_posix.h"

namespace quillbrook::base {
namespace {

struct Pipe {
  Descriptor read;
  Descriptor write;
  Pipe() {
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      read.Reset(fds[0]);
      write.Reset(fds[1]);
    }
  }
};

TEST(Descriptor, ReadUpToStopsAtTheLimitOrTheEnd) {
  struct Case {
    std::uint64_t limit;
    std::string expected;
  } const cases[] = {{10, "abcdef"}, {6, "abcdef"}, {2, "ab"}, {0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    Pipe pipe;
    ASSERT_TRUE(pipe.read && pipe.write);
    ASSERT_EQ(WriteWhole(pipe.write.get(), "abcdef"), 0);
    ASSERT_TRUE(pipe.write.Close());
    std::string bytes = "left over";
    ASSERT_EQ(ReadUpTo(pipe.read.get(), c.limit, bytes), 0);
    EXPECT_EQ(bytes, c.expected);
  }
}

TEST(Descriptor, FailuresGiveTheErrorAndLeaveTheBytes) {
  Pipe pipe;
  ASSERT_TRUE(pipe.read && pipe.write);
  std::string bytes = "kept";
  EXPECT_EQ(ReadUpTo(pipe.write.get(), 4, bytes), EBADF);  // the write end cannot be read
  EXPECT_EQ(bytes, "kept");
  ASSERT_TRUE(pipe.read.Close());
  // A write to a pipe nobody reads: EPIPE, with SIGPIPE ignored for the call.
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &saved), 0);
  const int error = WriteWhole(pipe.write.get(), "x");
  sigaction(SIGPIPE, &saved, nullptr);
  EXPECT_EQ(error, EPIPE);
}

TEST(Descriptor, HasNoWriteBitIsAboutEveryWriteBit) {
  struct Case {
    mode_t mode;
    bool readOnly;
  } const cases[] = {{0444, true}, {0555, true}, {0000, true}, {0644, false}, {0464, false}, {0446, false}};
  for (const Case& c : cases) {
    struct stat st {};
    st.st_mode = S_IFREG | c.mode;
    EXPECT_EQ(HasNoWriteBit(st), c.readOnly) << std::oct << c.mode;
  }
}

}  // namespace
}  // namespace quillbrook::base
