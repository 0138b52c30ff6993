// Fuzz target: count, replace and practice through ClsMemFile on real files,
// each checked byte for byte against the plain-loop model; replace runs both
// with its scan first and with the scan on a second thread. Any difference
// aborts.
//
// Input layout, chosen so that a mutation of one byte stays meaningful:
//   [0]      flags: bits 0-1 stretch the file by repetition to 4096, 4095 or
//            8192 bytes (page-sized files have nothing readable behind them);
//            bit 2 puts an old output in place before the replace
//   [1], [2] lengths of the search and the replacement text (low 5 bits)
//   then the search text, the replacement text (also the practice head) and
//   the file's bytes. Texts go to the engine as they are, well-formed UTF-8
//   or not; the model meets them converted to code page 932. A text with a
//   character the code page lacks must be refused before any file is touched.
// Built together with tests/support/mapping_guard.cpp, so every view ends at a guard page.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "base/seams.h"
#include "codepage/codepage.h"
#include "engine/ClsMemFile.h"
#include "support/reference_model.h"
#include "support/text.h"

namespace {

using quillbrook::ClsMemFile;

[[noreturn]] void Mismatch(const char* what, long long engine, long long model) {
  std::fprintf(stderr, "engine_fuzz: %s differs: engine %lld, model %lld\n", what, engine, model);
  std::abort();
}

[[noreturn]] void MismatchBytes(const char* what, const std::string& engine, const std::string& model) {
  const std::size_t at = quillbrook::testing::FirstDifference(engine, model);
  std::fprintf(stderr, "engine_fuzz: %s differ: engine %zu bytes, model %zu bytes, first difference at %zu\n", what,
               engine.size(), model.size(), at);
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Mismatch(what, 0, 1);
}

// One folder for the whole run; tmpfs when there is one, as the replace
// flushes its output to disk. Never destroyed: the exit handler still needs it.
const std::string& WorkFolder() {
  static const std::string* const folder = [] {
    std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    pattern += "/quillbrook-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    return new std::string(pattern);
  }();
  static const bool cleanup = std::atexit([] {
    for (const char* name : {"/source", "/output", "/practice"}) unlink((*folder + name).c_str());
    rmdir(folder->c_str());
  }) == 0;
  (void)cleanup;
  return *folder;
}

void Write(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

bool Read(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

std::string Stretch(std::string_view bytes, int mode) {
  static constexpr std::size_t kSizes[] = {0, 4096, 4095, 8192};
  const std::size_t size = kSizes[mode & 3];
  if (size == 0 || bytes.empty()) return std::string(bytes);
  std::string out;
  while (out.size() < size) out.append(bytes.substr(0, size - out.size()));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const int flags = data[0];
  std::string_view rest = input.substr(3);
  const std::size_t fromLength = std::min<std::size_t>(data[1] & 0x1f, rest.size());
  const std::string from(rest.substr(0, fromLength));
  rest.remove_prefix(fromLength);
  const std::size_t toLength = std::min<std::size_t>(data[2] & 0x1f, rest.size());
  const std::string to(rest.substr(0, toLength));
  rest.remove_prefix(toLength);
  const std::string file = Stretch(rest, flags & 3);
  const bool oldOutput = (flags & 4) != 0;

  const std::string folder = WorkFolder();
  const std::string source = folder + "/source";
  const std::string output = folder + "/output";
  const std::string practice = folder + "/practice";
  quillbrook::codepage::AnsiCodePage converter;
  std::optional<quillbrook::codepage::Unheld> fromLost;
  std::optional<quillbrook::codepage::Unheld> toLost;
  const std::optional<std::string> convertedFrom = converter.ToAnsi(from, &fromLost);
  const std::optional<std::string> convertedTo = converter.ToAnsi(to, &toLost);
  Check(convertedFrom && convertedTo, "the converter loads");
  const std::string& ansiFrom = *convertedFrom;
  const std::string& ansiTo = *convertedTo;
  constexpr std::int64_t kRefused = quillbrook::kTextOutsideCodePage;
  const std::string kOld = "old output\r\n";

  Write(source, file);

  ClsMemFile engine;
  const std::int64_t count = engine.GetHitCount(source, from);
  const std::int64_t modelCount = fromLost ? kRefused : quillbrook::model::Count(file, ansiFrom);
  if (count != modelCount) Mismatch("count", count, modelCount);
  Check(engine.IsClosed(), "closed after count");

  // Replace twice: with the scan before the write, and with the scan on a
  // second thread and the write behind it.
  quillbrook::model::ReplaceOutcome modelReplace = quillbrook::model::Replace(file, ansiFrom, ansiTo);
  if (fromLost || toLost) modelReplace.result = kRefused;
  quillbrook::ResultCode replaced = 0;
  std::string bytes;
  for (const std::uint64_t overlapFrom : {UINT64_MAX, std::uint64_t{0}}) {
    unlink(output.c_str());
    if (oldOutput) Write(output, kOld);
    {
      quillbrook::seams::ScopedSeam mode(&quillbrook::seams::Table::scanAheadFrom, overlapFrom);
      replaced = engine.ReplaceTextInFile(source, output, from, to);
    }
    if (replaced != modelReplace.result) Mismatch("replace result", replaced, modelReplace.result);
    Check(engine.IsClosed(), "closed after replace");
    if (replaced > 0) {
      Check(Read(output, bytes), "output written");
      if (bytes != modelReplace.output) MismatchBytes("replace output bytes", bytes, modelReplace.output);
    } else if (oldOutput) {
      Check(Read(output, bytes) && bytes == kOld, "old output kept");
    } else {
      Check(access(output.c_str(), F_OK) != 0, "no output after a failed replace");
    }
    Check(Read(source, bytes) && bytes == file, "source unchanged by replace");
  }

  Write(practice, file);
  const quillbrook::ResultCode practised = engine.Practice(practice, to);
  quillbrook::model::PracticeOutcome modelPractice = quillbrook::model::Practice(file, ansiTo);
  if (toLost) modelPractice = {kRefused, file};
  if (practised != modelPractice.result) Mismatch("practice result", practised, modelPractice.result);
  Check(engine.IsClosed(), "closed after practice");
  Check(Read(practice, bytes), "practice file readable");
  if (bytes != modelPractice.file) MismatchBytes("practice bytes", bytes, modelPractice.file);

  // No temporary file may outlive a call.
  std::vector<std::string> expected = {"practice", "source"};
  if (replaced > 0 || oldOutput) expected.insert(expected.begin(), "output");
  Check(quillbrook::testing::Listing(folder) == expected, "nothing but the expected files in the folder");
  return 0;
}
