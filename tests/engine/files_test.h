// Files the engine cannot open, and files others hold: the tables' rows and
// fixtures, shared by files_test.cpp and its platform halves, which add the
// rows that exist on one platform only.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/engine_fixture.h"

namespace quillbrook::testing::files {

// Something that keeps a path from being opened or mapped: it makes the path
// in the test's folder (or names one of the system's) and returns it.
struct Blocker {
  std::string name;
  std::function<std::string(const std::string& folder)> make;
  bool practiceOnly = false;  // reading needs no write permission: only the practice refuses it
};

struct UnopenableCase {
  std::string name;
  Operation op;
  Blocker blocker;
};

// Every operation on every blocker; named "<Operation>_<Blocker>" or, with
// `blockerFirst`, "<Blocker>_<Operation>".
std::vector<UnopenableCase> UnopenableCases(const std::vector<Blocker>& blockers, bool blockerFirst);

// Every operation returns -1 and changes nothing.
class UnopenableTest : public EngineTest, public ::testing::WithParamInterface<UnopenableCase> {};

// Another process holds the source or the output the way the engine holds a
// file, or this process holds the source through the engine's own open.
enum class Holder { OtherProcess, ThisProcess };
enum class Held { Source, Output };

struct HeldCase {
  std::string name;
  Holder holder;
  Held held;
  std::vector<Operation> ops;  // tried while the file is held, then once it is free
  std::string path;            // the engine's name for the held file; "@/..." for the folder's absolute path
  bool throughSymlink = false;  // the folder holds link.txt, a symbolic link to src.txt
};

inline const std::vector<Operation> kEveryOperation = {Operation::kCount, Operation::kReplace, Operation::kPractice};

class HeldFileTest : public EngineTest, public ::testing::WithParamInterface<HeldCase> {};

}  // namespace quillbrook::testing::files
