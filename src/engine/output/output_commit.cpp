#include "engine/output/output_commit.h"

#include <new>

#include "engine/output/piece_writer.h"
#include "platform/output_steps.h"
#include "platform/process.h"

namespace quillbrook::output {
namespace {

// No writer came for the source, and its path still names the mapped file,
// unchanged since it was mapped.
bool SourceUnchanged(const SourceCheck& source) {
  if (source.file == os::kNoFile) return true;
  if (source.leased && os::LeaseBroken(source.file)) return false;
  os::FileStamp held;
  os::FileStamp named;
  return os::TakeStamp(source.file, held) && held == source.mapped && os::TakeStampOfPath(source.at, named) &&
         named == source.mapped;
}

// The output's name no longer names what was found there: why, in the
// terms of what was found.
os::Error NameTaken(const os::OutputPlace& place) {
  return os::Refused(place.existing() ? os::Error::Kind::kOutputReplaced : os::Error::Kind::kOutputAppeared);
}

// Writes the whole feed to a new file and checks that it holds exactly the
// feed's size. `size` receives it.
WriteStatus WriteWhole(os::FileHandle file, PieceFeed& feed, std::uint64_t& size, os::Error& error) {
  const WriteStatus written = WriteFeed(file, feed, error);
  if (written != WriteStatus::kWritten) return written;
  std::uint64_t held = 0;
  if (!feed.Finish(size) || !os::FileSize(file, held, error) || held != size) return WriteStatus::kCannotWrite;
  return WriteStatus::kWritten;
}

// A temporary file that cannot be removed is a failure of its own: it is
// never left behind in silence. `error` keeps the first reason.
WriteStatus Discarded(os::TemporaryFile& temporary, WriteStatus status, os::Error& error) {
  os::Error discarding;
  if (temporary.Discard(discarding)) return status;
  os::KeepFirst(error, discarding);
  return WriteStatus::kCannotWrite;
}

enum class RenameOutcome { kDone, kInPlaceInstead };

// The rename path. kInPlaceInstead, with nothing left behind, when the
// temporary file cannot take the output's identity or the publish is refused.
// A failure that sends the commit in place instead leaves `error` as it
// was: the in-place path's own reason is the one that counts.
RenameOutcome CommitByRename(os::OutputPlace& place, PieceFeed& feed, const SourceCheck& source,
                             WriteStatus& status, os::Error& error) {
  os::TemporaryFile temporary;
  os::Error declined;  // why the rename path was given up
  if (!os::CreateTemporaryBeside(place, temporary, declined)) {
    if (place.existing()) return RenameOutcome::kInPlaceInstead;
    // A new output has no place but the rename's: its reason is the one.
    error = declined;
    status = WriteStatus::kCannotWrite;
    return RenameOutcome::kDone;
  }
  if (place.existing() && !os::TakeIdentity(place, temporary, declined)) {
    if (temporary.Discard(error)) return RenameOutcome::kInPlaceInstead;
    status = WriteStatus::kCannotWrite;
    return RenameOutcome::kDone;
  }
  std::uint64_t size = 0;
  status = WriteWhole(temporary.file(), feed, size, error);
  if (status == WriteStatus::kWritten && !os::TakeMode(place, temporary, error)) status = WriteStatus::kCannotWrite;
  if (status == WriteStatus::kWritten && !os::FlushFile(temporary.file(), error)) status = WriteStatus::kCannotWrite;
  if (status == WriteStatus::kWritten && !SourceUnchanged(source)) status = WriteStatus::kSourceChanged;
  if (status == WriteStatus::kWritten && !os::StillNamed(place)) {
    status = WriteStatus::kCannotWrite;
    error = NameTaken(place);
  }
  if (status != WriteStatus::kWritten) {
    status = Discarded(temporary, status, error);
    return RenameOutcome::kDone;
  }
  switch (os::Publish(place, temporary, declined)) {
    case os::Published::kDone:
      status = WriteStatus::kWritten;
      return RenameOutcome::kDone;
    case os::Published::kNotDurable:
      error = declined;  // the folder's flush: what the warning names
      status = WriteStatus::kNotDurable;
      return RenameOutcome::kDone;
    case os::Published::kRefused:
      break;
  }
  if (!temporary.Discard(error)) {
    status = WriteStatus::kCannotWrite;
    return RenameOutcome::kDone;
  }
  if (!place.existing()) {
    error = declined;
    status = WriteStatus::kCannotWrite;
    return RenameOutcome::kDone;
  }
  return RenameOutcome::kInPlaceInstead;
}

// The in-place path: the new content complete, checked and flushed in a
// scratch file before the first byte of the output changes.
WriteStatus CommitInPlace(os::OutputPlace& place, PieceFeed& feed, const SourceCheck& source, os::Error& error) {
  std::uint64_t size = 0;
  if (!feed.Finish(size) || os::BeyondFileSizeLimit(size, error)) return WriteStatus::kCannotWrite;
  os::TemporaryFile scratch;
  if (!os::CreateScratchFile(place, source.at, scratch, error)) return WriteStatus::kCannotWrite;
  std::uint64_t written = 0;
  WriteStatus status = WriteWhole(scratch.file(), feed, written, error);
  if (status == WriteStatus::kWritten && (written != size || !os::FlushFile(scratch.file(), error))) {
    status = WriteStatus::kCannotWrite;
  }
  // A scratch copy the system's temporary folder could not take is that
  // folder's failure, not the output's.
  if (status != WriteStatus::kWritten && error && scratch.inSystemTemporaryFolder()) error.atScratch = true;
  if (status == WriteStatus::kWritten && !SourceUnchanged(source)) status = WriteStatus::kSourceChanged;
  if (status == WriteStatus::kWritten && !os::StillNamed(place)) {
    status = WriteStatus::kCannotWrite;
    error = NameTaken(place);
  }
  if (status != WriteStatus::kWritten) return Discarded(scratch, status, error);
  {
    // What would end the process waits until the output is whole again.
    os::EndingHeld held;
    if (source.releaseView) source.releaseView();  // the feed is spent: the scratch copy holds it all
    // A full disk fails here, before a byte of the output changes.
    if (!os::Reserve(place.file(), size, error)) return Discarded(scratch, WriteStatus::kCannotWrite, error);
    if (!os::CopyFromStart(scratch.file(), place.file(), size, error) || !os::SetSize(place.file(), size, error) ||
        !os::FlushFile(place.file(), error)) {
      status = WriteStatus::kIncomplete;
    }
  }
  // The output is whole, or reported incomplete: the scratch copy goes with
  // its owner either way.
  place.Keep();
  return status;
}

}  // namespace

WriteStatus Commit(const std::string& path, PieceFeed& feed, const SourceCheck& source, os::Error& error) {
  if (path.empty()) return WriteStatus::kCannotWrite;
  os::EnsureEndingCleanup();
  if (std::uint64_t ahead = 0; feed.SizeAhead(ahead) && os::BeyondFileSizeLimit(ahead, error)) {
    return WriteStatus::kCannotWrite;
  }
  try {
    PrepareBlock();  // every allocation before anything is created
    os::OutputPlace place;
    const os::Found found =
        source.isOutput ? os::FindSourceAsOutput(source.at, source.file, place, error)
                        : os::FindOutput(path, source.file, place, error);
    switch (found) {
      case os::Found::kIsSource:
        return WriteStatus::kIsSource;
      case os::Found::kCannotWrite:
        return WriteStatus::kCannotWrite;
      case os::Found::kOutput:
        break;
    }
    if (place.replaceableByRename()) {
      WriteStatus status = WriteStatus::kCannotWrite;
      if (CommitByRename(place, feed, source, status, error) == RenameOutcome::kDone) return status;
    }
    if (!place.existing()) return WriteStatus::kCannotWrite;
    return CommitInPlace(place, feed, source, error);
  } catch (const std::bad_alloc&) {
    // The temporary files went with their owners.
    return WriteStatus::kCannotWrite;
  }
}

WriteStatus Commit(const std::string& path, std::span<const Piece> pieces, std::uint64_t size,
                   const SourceCheck& source, os::Error& error) {
  std::uint64_t total = 0;
  // Nothing is written that cannot be committed.
  if (!TotalSize(pieces, total) || total != size) return WriteStatus::kCannotWrite;
  FixedFeed feed(pieces, size);
  return Commit(path, feed, source, error);
}

}  // namespace quillbrook::output
