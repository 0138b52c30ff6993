// The engine suites' fixture on Windows: no mapping is counted, and a
// guarded call runs in this process (nothing in the file system can make an
// open wait there).
#include "support/engine_fixture.h"

namespace quillbrook::testing {

std::optional<std::uint64_t> FileMappingsCounted() { return std::nullopt; }

GuardedCall CallGuarded(const ClsMemFile& engine, const std::function<std::int64_t()>& call) {
  GuardedCall guarded;
  guarded.result = call();
  guarded.returned = true;
  guarded.closed = engine.IsClosed();
  return guarded;
}

}  // namespace quillbrook::testing
