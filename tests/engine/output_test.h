// The output of a replace: the tables' rows and fixtures, shared by
// output_test.cpp and its platform halves, which add the rows that exist on
// one platform only.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/result_codes.h"
#include "platform/file.h"
#include "support/engine_fixture.h"

namespace quillbrook::testing::output_rows {

namespace os = quillbrook::os;

// An output path that must not be written: `make` prepares it in the test's
// folder and returns it.
struct TrapCase {
  std::string name;
  std::function<std::string(const std::string& folder)> make;
};

class OutputTrapTest : public EngineTest, public ::testing::WithParamInterface<TrapCase> {};

// The folder "work" holds src.txt, a hard link to it and, for the rows
// through a symbolic link, link.txt -> src.txt, link2.txt -> link.txt and
// abslink.txt -> the absolute path of src.txt. Names are relative to "work",
// the working folder; "@/..." names work's absolute path.
struct SourceAliasCase {
  std::string name;
  std::string source;
  std::string output;
  bool throughSymlink;
};

class OutputIsSourceTest : public EngineTest, public ::testing::WithParamInterface<SourceAliasCase> {};

// Flushes that fail, through the seams of the engine's msync and fsync.
class FlushFailureTest : public EngineTest {};

// A replace whose n-th flush fails. The rename path flushes the temporary
// file, then (POSIX) the folder; the in-place path flushes its stable copy,
// then the output. Until the output changes, a failure leaves it as it was.
struct FlushFailure {
  const char* name;
  bool secondName;  // a hard link makes the engine rewrite the output in place
  int failingFlush;
  quillbrook::FailureReason reason;
  bool outputChanged;
};

class ReplaceFlushFailureTest : public FlushFailureTest, public ::testing::WithParamInterface<FlushFailure> {};

}  // namespace quillbrook::testing::output_rows
