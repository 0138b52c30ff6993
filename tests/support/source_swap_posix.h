// A source replaced during a replace, as an editor's save renames a new file
// over it: the first gather call of the output renames "saved by an editor"
// over the path in g_swapSource, then writes as the engine would. Put in the
// gather call's place through base/seams.h. On Windows nothing can be
// renamed over a source held with share mode 0.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "engine/output/output.h"
#include "platform/file.h"
#include "support/test_support.h"

namespace quillbrook::testing {

inline std::string g_swapSource;  // renamed over by the first gather call, then cleared

inline std::int64_t SwappingGather(os::FileHandle file, std::span<const output::Piece> pieces) {
  if (!g_swapSource.empty()) {
    WriteBytes(g_swapSource + ".saving", "saved by an editor");
    std::rename((g_swapSource + ".saving").c_str(), g_swapSource.c_str());
    g_swapSource.clear();
  }
  return output::GatherWrite(file, pieces);
}

}  // namespace quillbrook::testing
