// The scan-ahead feed: the writer's pieces, taken while the scan runs on its
// own thread, make exactly the output a scan-first replace makes, whatever
// the timing. Also built with ThreadSanitizer (scripts/test.sh): these rows
// are the hand-off between the two threads, and this binary replaces no
// system call, so the sanitizer sees the real mappings.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/seams.h"
#include "engine/ClsMemFile.h"
#include "engine/output/piece_feed.h"
#include "engine/result_codes.h"
#include "engine/output/scan_ahead_feed.h"
#include "support/reference_model.h"
#include "support/same_bytes.h"
#include "support/test_support.h"

namespace {

namespace qbt = quillbrook::testing;
namespace model = quillbrook::model;
using quillbrook::output::ScanAheadFeed;
using quillbrook::output::FeedStep;

// `size` bytes of lines with `hits` occurrences of "needle" spread evenly.
std::string TextWithHits(std::size_t size, std::size_t hits) {
  std::string text;
  text.reserve(size);
  for (std::size_t line = 0; text.size() < size; ++line) text += "line " + std::to_string(line) + " of filler\r\n";
  text.resize(size);
  for (std::size_t i = 0; i < hits; ++i) {
    const std::size_t at = (size / (hits + 1)) * (i + 1);
    text.replace(at, 6, "needle");
  }
  return text;
}

// Everything the feed hands out, from its first byte; the final step.
FeedStep Drain(ScanAheadFeed& feed, std::string& written, bool slowWriter) {
  written.clear();
  for (;;) {
    const quillbrook::output::FeedNext next = feed.Next();
    if (next.step != FeedStep::kPieces) return next.step;
    for (const quillbrook::output::Piece& piece : next.pieces) {
      if (piece.data) {
        written.append(piece.data, static_cast<std::size_t>(piece.size));
      } else {
        written.append(static_cast<std::size_t>(piece.size), '\0');
      }
    }
    if (slowWriter) std::this_thread::yield();
  }
}

struct FeedRow {
  const char* name;
  std::size_t size;
  std::size_t hits;
  bool slowWriter;
};
void PrintTo(const FeedRow& row, std::ostream* out) { *out << row.name; }

class ScanAheadFeedTest : public ::testing::TestWithParam<FeedRow> {};

TEST_P(ScanAheadFeedTest, HandsOutExactlyTheScanFirstOutput) {
  const FeedRow& row = GetParam();
  const std::string text = TextWithHits(row.size, row.hits);
  const model::ReplaceOutcome expected = model::Replace(text, "needle", "NEEDLE!");
  for (int round = 0; round < 5; ++round) {  // the timing differs from round to round
    ScanAheadFeed feed(text, "needle", "NEEDLE!");
    std::string written;
    const FeedStep last = Drain(feed, written, row.slowWriter);
    if (expected.result > 0) {
      ASSERT_EQ(last, FeedStep::kEnd);
      ASSERT_TRUE(qbt::SameBytes(written, expected.output)) << "round " << round;
      std::uint64_t size = 0;
      EXPECT_TRUE(feed.Finish(size));
      EXPECT_EQ(size, expected.output.size());
    } else {
      // No occurrence or too many: the feed says the scan failed, never the end.
      ASSERT_EQ(last, FeedStep::kFailed);
      std::uint64_t size = 0;
      EXPECT_FALSE(feed.Finish(size));
    }
    EXPECT_EQ(feed.Result(), expected.result);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hits, ScanAheadFeedTest,
    ::testing::Values(FeedRow{"None", 9u << 20, 0, false}, FeedRow{"OneNearTheEnd", 9u << 20, 1, false},
                      FeedRow{"Sparse", 9u << 20, 40, false}, FeedRow{"SparseSlowWriter", 9u << 20, 40, true},
                      FeedRow{"AtTheLimit", 4u << 20, static_cast<std::size_t>(quillbrook::kMaxReplaceHits), false},
                      FeedRow{"OneTooMany", 4u << 20, static_cast<std::size_t>(quillbrook::kMaxReplaceHits) + 1, false},
                      FeedRow{"Small", 100u << 10, 3, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScanAheadFeed, RewoundWhileTheScanRunsStartsAgainFromTheFirstByte) {
  const std::string text = TextWithHits(9u << 20, 100);
  const model::ReplaceOutcome expected = model::Replace(text, "needle", "NEEDLE!");
  ScanAheadFeed feed(text, "needle", "NEEDLE!");
  ASSERT_EQ(feed.Next().step, FeedStep::kPieces);
  feed.Rewind();
  std::string written;
  ASSERT_EQ(Drain(feed, written, false), FeedStep::kEnd);
  EXPECT_TRUE(qbt::SameBytes(written, expected.output));
}

TEST(ScanAheadFeed, ResultWaitsForTheScanWhileTheWriterHasTakenLittle) {
  const std::string text = TextWithHits(16u << 20, 10);
  for (int round = 0; round < 10; ++round) {
    ScanAheadFeed feed(text, "needle", "NEEDLE!");
    if (round % 2 == 0) {
      ASSERT_EQ(feed.Next().step, FeedStep::kPieces);
    }
    EXPECT_EQ(feed.Result(), 10);
  }
}

// Through the engine: files replaced in scan-ahead mode, into a new output
// and into an output kept in place by a second name.
TEST(ScanAheadReplace, WritesTheWholeOutputOnBothCommitPaths) {
  quillbrook::seams::ScopedSeam scanAhead(&quillbrook::seams::Table::scanAheadFrom, 0);
  qbt::TempDir dir;
  const std::string text = TextWithHits(6u << 20, 500);
  const model::ReplaceOutcome expected = model::Replace(text, "needle", "NEEDLE!");
  const std::string source = dir / "source.txt";
  qbt::WriteBytes(source, text);
  quillbrook::ClsMemFile engine;
  EXPECT_EQ(engine.ReplaceTextInFile(source, dir / "new.txt", "needle", "NEEDLE!"), expected.result);
  EXPECT_TRUE(qbt::SameBytes(qbt::ReadBytes(dir / "new.txt"), expected.output));
  qbt::WriteBytes(dir / "kept.txt", "old");
  ASSERT_TRUE(qbt::MakeHardLink(dir / "kept.txt", dir / "second.txt"));
  EXPECT_EQ(engine.ReplaceTextInFile(source, dir / "kept.txt", "needle", "NEEDLE!"), expected.result);
  EXPECT_TRUE(qbt::SameBytes(qbt::ReadBytes(dir / "second.txt"), expected.output));
}

}  // namespace
