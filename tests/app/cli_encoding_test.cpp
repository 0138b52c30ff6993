// Count and replace with -E NAME through the command line, in process and as
// the real executable: the chosen encoding reaches the engine, the replaced
// output keeps its byte-order mark, and a chosen encoding (code page 932
// included) never brings the UTF-8 hint. Files made by Python's codecs.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "cli_test.h"

namespace quillbrook::cli_test {
namespace {

namespace cli = quillbrook::cli;
using qbt::AsCliMessage;
using qbt::TempDir;

const std::string kWagahai = "\xE5\x90\xBE\xE8\xBC\xA9";   // 吾輩
const std::string kWaga = "\xE6\x88\x91\xE3\x81\x8C\xE8\xBC\xA9";  // 我が輩
// 吾輩は猫。吾輩
const std::string kUtf8 = "\xE5\x90\xBE\xE8\xBC\xA9\xE3\x81\xAF\xE7\x8C\xAB\xE3\x80\x82\xE5\x90\xBE\xE8\xBC\xA9";
const std::string kUtf16LeMarked = "\xFF\xFE\x3E\x54\x29\x8F\x6F\x30\x2B\x73\x02\x30\x3E\x54\x29\x8F";
const std::string kUtf16BeMarked = "\xFE\xFF\x54\x3E\x8F\x29\x30\x6F\x73\x2B\x30\x02\x54\x3E\x8F\x29";
// 我が輩は猫。我が輩, mark kept
const std::string kUtf16BeReplaced =
    "\xFE\xFF\x62\x11\x30\x4C\x8F\x29\x30\x6F\x73\x2B\x30\x02\x62\x11\x30\x4C\x8F\x29";

struct EncodingCliCase {
  const char* name;
  std::string source;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
  std::optional<std::string> output;  // the replaced file, when one is written
};

void PrintTo(const EncodingCliCase& c, std::ostream* os) { *os << c.name; }

std::vector<EncodingCliCase> EncodingCliCases() {
  const std::string notFound = AsCliMessage(messages::NotFound("{src}", kWagahai));
  const std::string found2 = AsCliMessage(messages::Found("{src}", kWagahai, 2));
  return {
      {"Utf8", kUtf8, {"count", "-E", "utf-8", "{src}", kWagahai}, "2\n", found2, cli::kExitDone, std::nullopt},
      {"Cp932ChosenNoHint", kUtf8, {"count", "-E", "cp932", "{src}", kWagahai}, "0\n", notFound, cli::kExitNotFound,
       std::nullopt},
      // No mark: code page 932, and no hint either, since an encoding was chosen.
      {"AutoWithoutMarkNoHint", kUtf8, {"count", "-E", "auto", "{src}", kWagahai}, "0\n", notFound,
       cli::kExitNotFound, std::nullopt},
      {"AutoUtf16LeMark", kUtf16LeMarked, {"count", "--encoding", "auto", "{src}", kWagahai}, "2\n", found2,
       cli::kExitDone, std::nullopt},
      {"ReplaceUtf16BeKeepsTheMark", kUtf16BeMarked, {"replace", "-E", "utf-16be", "{src}", "{out}", kWagahai, kWaga},
       "2\n", AsCliMessage(messages::ReplaceSuccess("{src}", kWagahai, kWaga, 2, "{out}")), cli::kExitDone,
       kUtf16BeReplaced},
      // The UTF-16LE bytes of 吾輩 only at odd offsets: 3E 54 29 8F behind one byte.
      {"Utf16LeOddOffsetOnly", "\x41\x3E\x54\x29\x8F\x41", {"count", "-E", "utf-16le", "{src}", kWagahai}, "0\n",
       notFound, cli::kExitNotFound, std::nullopt},
  };
}

class EncodingCliTest : public ::testing::TestWithParam<EncodingCliCase> {
 protected:
  TempDir dir;
};

TEST_P(EncodingCliTest, ChosenEncodingReachesTheEngine) {
  const EncodingCliCase& c = GetParam();
  const std::string source = dir / "source.txt";
  const std::string output = dir / "output.txt";
  const std::vector<std::pair<std::string, std::string>> values = {{"src", source}, {"out", output}};
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(Fill(arg, values));
  for (const bool executable : {false, true}) {
    SCOPED_TRACE(executable ? "the executable" : "in process");
    TempDir fresh;
    qbt::WriteBytes(source, c.source);
    std::error_code ec;
    std::filesystem::remove(qbt::PathOf(output), ec);
    const Outcome outcome = executable ? RunExecutable(args, fresh.path()) : RunInProcess(args);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, Fill(c.err, values));
    EXPECT_EQ(outcome.status, c.status);
    if (c.output) {
      EXPECT_EQ(qbt::ReadBytes(output), *c.output);
    } else {
      EXPECT_FALSE(qbt::Exists(output));
    }
    EXPECT_EQ(qbt::ReadBytes(source), c.source);
  }
}

INSTANTIATE_TEST_SUITE_P(Encoding, EncodingCliTest, ::testing::ValuesIn(EncodingCliCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillbrook::cli_test
