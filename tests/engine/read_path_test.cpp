// A count, and an in-place replace looking for its first occurrence, read a
// small file into the caller's buffer instead of mapping it. Every result,
// failure, text extent, encoding and second count must be the mapped path's,
// on a table of files at the edges of the text rules; only a file with an
// occurrence is mapped for the replace; a file larger than the limit is
// mapped as before. (A file that changes between its open and its read:
// source_writer_test_posix.cpp.)
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/seams.h"
#include "engine/ClsMemFile.h"
#include "engine/result_codes.h"
#include "platform/file.h"
#include "support/engine_fixture.h"
#include "support/test_support.h"

namespace quillbrook::testing {
namespace {

struct ReadRow {
  std::string name;
  std::string bytes;
  std::string text;
  std::string replacement;
  TextEncoding encoding = TextEncoding::kCodePage932;
};

void PrintTo(const ReadRow& row, std::ostream* os) { *os << row.name; }

// What a call left behind, for comparing the two paths.
struct Seen {
  std::int64_t result = 0;
  FailureReason failure = FailureReason::kNone;
  os::Error::Kind error = os::Error::Kind::kNone;
  std::uint64_t textEnd = 0;
  std::uint64_t size = 0;
  TextEncoding met = TextEncoding::kAuto;
  std::uint64_t secondHits = 0;
  TextEncoding secondCounted = TextEncoding::kAuto;
  std::string after;  // the file's bytes after the call
  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* os) {
  *os << "result " << seen.result << ", failure " << static_cast<int>(seen.failure) << ", error "
      << static_cast<int>(seen.error) << ", text end " << seen.textEnd << "/" << seen.size << ", met "
      << static_cast<int>(seen.met) << ", second " << seen.secondHits << ", after " << seen.after.size() << " bytes";
}

class ReadPathTest : public EngineTest, public ::testing::WithParamInterface<ReadRow> {
 protected:
  Seen Run(bool inPlace, std::string* buffer) {
    const ReadRow& row = GetParam();
    const std::string path = Write("file.txt", row.bytes);
    ClsMemFile engine;
    engine.SetTextEncoding(row.encoding);
    engine.SetOutputRules({true, true, false});
    engine.SetReadBuffer(buffer);
    ClsMemFile::CountIfNone second{TextEncoding::kUtf8};
    Seen seen;
    seen.result = inPlace ? engine.ReplaceTextInPlace(path, row.text, row.replacement, &second)
                          : engine.GetHitCount(path, row.text, &second);
    seen.failure = engine.LastFailure();
    seen.error = engine.LastError().error.kind;
    seen.textEnd = engine.LastTextExtent().textEnd;
    seen.size = engine.LastTextExtent().size;
    seen.met = engine.LastEncoding();
    seen.secondHits = second.hits;
    seen.secondCounted = second.counted;
    seen.after = ReadBytes(path);
    EXPECT_TRUE(engine.IsClosed());
    return seen;
  }
};

TEST_P(ReadPathTest, CountGivesWhatTheMappedCountGives) {
  const Seen mapped = Run(false, nullptr);
  const std::optional<std::uint64_t> before = FileMappingsCounted();
  std::string buffer;
  const Seen read = Run(false, &buffer);
  EXPECT_EQ(read, mapped);
  if (const std::optional<std::uint64_t> after = FileMappingsCounted(); before && after) {
    EXPECT_EQ(*after, *before) << "the file was mapped, not read";
  }
  if (mapped.size > 0) {  // the file was opened: not a text refused, not an empty file
    EXPECT_EQ(buffer.substr(0, GetParam().bytes.size()), GetParam().bytes) << "the buffer did not take the file";
  }
}

TEST_P(ReadPathTest, InPlaceGivesWhatTheMappedReplaceGives) {
  const Seen mapped = Run(true, nullptr);
  std::string buffer;
  const Seen read = Run(true, &buffer);
  EXPECT_EQ(read, mapped);
}

const std::string kUtf16Mark("\xFF\xFE", 2);

INSTANTIATE_TEST_SUITE_P(
    Table, ReadPathTest,
    ::testing::Values(
        ReadRow{"Empty", "", "ab", "X"}, ReadRow{"OneByte", "a", "ab", "X"}, ReadRow{"OneByteFound", "a", "a", "X"},
        ReadRow{"Several", "ab ab\r\nab", "ab", "XYZ"},
        ReadRow{"ZeroByteInside", std::string("ab\0ab ab", 8), "ab", "X"},
        ReadRow{"OnlyBehindTheZeroByte", std::string("cd\0ab", 5), "ab", "X"},
        // A lead byte ends the text; its trail byte is no occurrence.
        ReadRow{"LeadByteAtTheEnd", "ab\x82", "\xA0", "X"},
        ReadRow{"TrailByteNotAStart", "\x82\xA0\xA0", "\xE3\x81\x82", "X"},
        ReadRow{"Utf16OddTail", kUtf16Mark + std::string("a\0b\0a\0b\0c", 9), "ab", "X", TextEncoding::kAuto},
        ReadRow{"Utf8ByAuto", "\xE3\x81\x82 ab \xE3\x81\x82", "\xE3\x81\x82", "X", TextEncoding::kAuto},
        // Not in code page 932: the miss is counted again as UTF-8.
        ReadRow{"Utf8MissedAsCp932", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5", "X"},
        // Auto met UTF-8: a replacement code page 932 alone holds is no matter.
        ReadRow{"AutoReplacementNotHeld", "abc \xE3\x81\x82", "zz", "\xEF\xBD\xB1", TextEncoding::kAuto}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------

class ReadLimitTest : public EngineTest {};

// Files up to the limit are read, a larger one is mapped; both count the same.
TEST_F(ReadLimitTest, AFileLargerThanTheLimitIsMapped) {
  seams::ScopedSeam<std::optional<std::uint64_t>> limit(&seams::Table::readWholeUpTo, 64);
  for (const std::size_t size : {std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{4096}}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '.');
    for (std::size_t at = 0; at + 2 <= size; at += 7) bytes.replace(at, 2, "ab");
    const std::string path = Write("file.txt", bytes);
    std::string buffer;
    ClsMemFile engine;
    engine.SetReadBuffer(&buffer);
    EXPECT_EQ(engine.GetHitCount(path, "ab"), static_cast<std::int64_t>(size / 7 + (size % 7 >= 2 ? 1 : 0)));
    EXPECT_EQ(buffer.empty(), size > 64) << "read: " << !buffer.empty();
  }
}

}  // namespace
}  // namespace quillbrook::testing
