// The commit of a replace's output, the one step that touches users' files.
// The decision tree lives here once; the platform offers only its steps
// (platform/output_steps.h).
//
//   find the output (refuse the source, what is no regular file, a read-only
//   or held file)
//   rename path, where a new file reproduces the output:
//     temporary beside it -> its identity -> the feed -> the exact size ->
//     its mode -> flush -> the source unchanged -> the name still the output
//     -> publish (rename) -> flush the folder
//   in place, where it does not (more names, attributes or flags it cannot
//   take, a folder that refuses):
//     the feed into a scratch file -> the exact size -> flush -> the source
//     unchanged -> the name still the output -> reserve the size -> copy it
//     over the output -> cut to size -> flush
// Nothing of the output changes before the new content is complete, checked
// and flushed; what ends the process waits while the in-place copy runs.
#pragma once

#include <span>
#include <string>

#include "engine/output.h"
#include "engine/piece_feed.h"
#include "platform/file.h"

namespace quillbrook::output {

// The source a replace reads from: the file held open, the path it was
// opened by, and its stamp when it was mapped. The commit goes ahead only
// while the path still names that file with that stamp.
struct SourceCheck {
  os::FileHandle file = os::kNoFile;
  std::string path;
  os::FileStamp mapped;
};

// Writes the feed's pieces as the whole new content of `path`, keeping the
// output the same file: its owner, group, mode, extended attributes, flags
// and other names. A file of any size other than the feed's is never
// committed. A failure before the output changes leaves it as it was and no
// temporary file behind.
WriteStatus Commit(const std::string& path, PieceFeed& feed, const SourceCheck& source);

// The same for pieces that add up to `size`.
WriteStatus Commit(const std::string& path, std::span<const Piece> pieces, std::uint64_t size,
                   const SourceCheck& source);

}  // namespace quillbrook::output
