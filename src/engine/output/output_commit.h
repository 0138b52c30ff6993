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
//
// Which outputs are crash-atomic: the rename path's. A new output, and an
// existing regular file with one name that the caller owns (or any, for
// root) in a folder it may write, read and replace names in, are renamed
// over: a crash, a kill -9 or a power loss leaves the old output or the new
// one, never a mix. Attributes the caller cannot read (trusted.* without
// CAP_SYS_ADMIN) do not change that; they stay with the old file, since
// nothing the caller runs could keep them. The in-place path is kept for
// what a rename would visibly change (a second name, another owner, a folder
// that refuses, flags or attributes the caller can read but not set), and
// is not crash-atomic: a crash during its copy leaves a torn output.
// A failed flush of the folder after the rename is still a success
// (kNotDurable): the new output is in place, only not yet durable.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "engine/output/output.h"
#include "engine/output/piece_feed.h"
#include "platform/file.h"

namespace quillbrook::output {

// The source a replace reads from: the file held open, where it was
// opened, its stamp when it was mapped, and whether a read lease is held
// on it. The commit goes ahead only while the lease is unbroken and the path
// still names that file with that stamp.
//
// A source that is also the output (a replace in place) is held open for
// writing; `releaseView` lets go of its view right before the output's
// bytes change, since a mapped file cannot be shortened on every platform.
struct SourceCheck {
  os::FileHandle file = os::kNoFile;
  os::FileAt at;
  os::FileStamp mapped;
  bool leased = false;
  bool isOutput = false;
  std::function<void()> releaseView = {};
};

// Writes the feed's pieces as the whole new content of `path`, keeping the
// output the same file: its owner, group, mode, extended attributes, flags
// and other names. A file of any size other than the feed's is never
// committed. A failure before the output changes leaves it as it was and no
// temporary file behind. `error` says why a commit failed (kIsSource,
// kCannotWrite, kIncomplete) or was not made durable (kNotDurable), as the
// step that failed first met it.
WriteStatus Commit(const std::string& path, PieceFeed& feed, const SourceCheck& source, os::Error& error);

// The same for pieces that add up to `size`.
WriteStatus Commit(const std::string& path, std::span<const Piece> pieces, std::uint64_t size,
                   const SourceCheck& source, os::Error& error);

}  // namespace quillbrook::output
