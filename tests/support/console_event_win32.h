// Console events delivered during a replace as the system delivers them (the
// handlers on a thread of their own), for the Windows rows of the engine's
// and the command line's suites. Each suite says what delivering the row's
// event means for it; the seams below deliver it at the row's moment.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "base/seams.h"
#include "engine/output/output.h"
#include "platform/file.h"
#include "support/test_support.h"

namespace quillbrook::testing::console_events {

// What the system does for the row's event, set by each suite.
inline void (*g_deliver)() = nullptr;

inline void DeliverOnAThread() { std::thread([] { g_deliver(); }).detach(); }

// The first gather call delivers the event; the write goes on meanwhile.
inline bool g_gatherDelivered = false;
inline std::int64_t DeliveringGather(os::FileHandle file, std::span<const output::Piece> pieces) {
  if (!g_gatherDelivered) {
    g_gatherDelivered = true;
    DeliverOnAThread();
    Sleep(200);  // the event ends the process while the new content is written
  }
  return output::GatherWrite(file, pieces);
}

// The second flush, the output's own inside the copy over an output
// rewritten in place, delivers it; the engine's handler waits until the
// output is whole.
inline int g_flushes = 0;
inline bool DeliveringAtTheSecondFlush(os::FileHandle) {
  if (++g_flushes == 2) {
    DeliverOnAThread();
    Sleep(200);
  }
  return true;
}

// 5000 CR LF lines, each holding `word`: a source written in many pieces.
inline std::string Lines(const char* word) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + " " + word + "\r\n";
  return text;
}

// A Windows death test runs the test again in a new process: the child finds
// the parent's folder in `variable` instead of `own`, the one it made.
inline std::string SharedFolder(const char* variable, const std::string& own) {
  const char* inherited = std::getenv(variable);
  return inherited && *inherited ? inherited : own;
}

// The files of a row: the parent makes a source of many lines and an old
// output (with a second name for a row rewritten in place) and names their
// folder in `variable` while it lives; the child finds them there.
class RowFiles {
 public:
  RowFiles(const char* variable, bool inPlace)
      : folder(SharedFolder(variable, m_dir.path())), source(folder + "/source.txt"), output(folder + "/output.txt") {
    if (folder != m_dir.path()) return;  // the child
    WriteBytes(source, Lines("ab"));
    WriteBytes(output, "old output");
    m_made = !inPlace || MakeHardLink(output, folder + "/second.txt");
    m_shared.emplace(variable, folder);
  }
  // Everything the row needs is there.
  bool made() const { return m_made; }

 private:
  TempDir m_dir;  // first: the folder is this one's in the parent

 public:
  const std::string folder;
  const std::string source;
  const std::string output;

 private:
  bool m_made = true;
  std::optional<ScopedVariable> m_shared;
};

// Delivers the row's event at its moment while it lives: inside the copy
// over an output rewritten in place, or else at the output's first write.
class DeliveringAtTheRowsMoment {
 public:
  explicit DeliveringAtTheRowsMoment(bool insideTheCopy) {
    if (insideTheCopy) {
      m_flush.emplace(&seams::Table::flushFile, DeliveringAtTheSecondFlush);
    } else {
      m_gather.emplace(&seams::Table::gatherWrite, DeliveringGather);
    }
  }

 private:
  std::optional<seams::ScopedSeam<bool (*)(os::FileHandle)>> m_flush;
  std::optional<seams::ScopedSeam<output::GatherWriteFunction>> m_gather;
};

}  // namespace quillbrook::testing::console_events
