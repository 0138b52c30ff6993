// The mapped-file engine: counts, replaces and edits text in a file through a
// memory-mapped view of the whole file. Every public method opens the file,
// its mapping and its view, works on the view's bytes and closes all three
// before it returns, on every path. Texts are UTF-8; what meets the view is
// their form in the file's encoding: the ANSI code page unless the caller
// chooses another for a count or a replace (SetTextEncoding).
//
// The replace pipeline, who calls whom and who owns what:
//   ReplaceTextInFile (caller's thread) owns the file, mapping and view and
//   the source's stamp (os::TakeStamp when mapped), then either
//   - ReplaceAfterScan: one scan (search::FindNextOrEnd) -> the pieces
//     (ReplacedOutput) -> output::Commit with a FixedFeed, or
//   - ReplaceScanningAhead: a ScanAheadFeed, whose scan runs on a worker
//     thread (os::StartWorker) and hands snapshots to the caller's thread,
//     which output::Commit drives.
//   output::Commit (caller's thread) decides rename or in place, writes the
//   feed through WriteFeed -> GatherWrite -> os::WriteBlock, and uses the
//   platform's steps (platform/output_steps.h) for everything that touches
//   the file system. The scan's result decides first: no occurrence, too
//   many, or a shrunk source commit nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/file_text.h"
#include "engine/output/output.h"
#include "engine/output/output_commit.h"
#include "engine/result_codes.h"
#include "engine/text_encoding.h"
#include "platform/file.h"

namespace quillbrook {

// The first step that failed in a call: which of its files it met the error
// at, and what the system (or the engine's rules) said there.
struct CallError {
  enum class At { kNone, kSource, kOutput };
  At at = At::kNone;
  os::Error error;  // error.atFolder: the folder the output goes into
};

class ClsMemFile {
 public:
  ClsMemFile() = default;
  // Releases what a call left open when an exception cut it short.
  ~ClsMemFile() { CloseMapping(); }
  ClsMemFile(const ClsMemFile&) = delete;
  ClsMemFile& operator=(const ClsMemFile&) = delete;

  // Overwrites the start of the file with PracText1 and a zero byte, lowers
  // the first "FGHIJK" behind it, writes "@@@@" and a zero byte at offset 14,
  // and flushes. Edits that reach past a short file are clipped.
  // kPracticeDone, kCannotOpen or kTextOutsideCodePage.
  ResultCode Practice(std::string FileName, std::string PracText1);

  // A second count a caller may ask a count for: the same text in another
  // encoding, made in the same view when the first finds nothing, so that a
  // miss costs no second open and mapping. Its encoding is `encoding` (not
  // kAuto; none when empty), or with `markChooses` the one a byte-order mark
  // at the file's start names. `hits` stays -1 when it was not made (the
  // first count found something or failed, there is no such encoding, it is
  // the one the first count met the text in, the text has no form in it, or
  // the file changed meanwhile); its failures are not the call's.
  struct CountIfNone {
    std::optional<TextEncoding> encoding = TextEncoding::kUtf8;
    std::int64_t hits = -1;
    bool markChooses = false;
    TextEncoding counted = TextEncoding::kAuto;  // the encoding `hits` was counted in, once made
  };

  // Number of non-overlapping occurrences of TargetText in the file's text
  // (its bytes before the first zero byte; in UTF-16 before the first zero
  // unit, and behind a byte-order mark), kCannotOpen or
  // kTextOutsideCodePage. 64-bit, so that
  // files beyond 4 GiB count on 64-bit systems.
  std::int64_t GetHitCount(std::string FileName, std::string TargetText, CountIfNone* IfNone = nullptr);
  // The same for a file where a walk listed it (or any path).
  std::int64_t GetHitCountAt(const os::FileAt& File, std::string TargetText, CountIfNone* IfNone = nullptr);

  // Writes the source with every occurrence of FromText replaced by ToText to
  // ExtFileName. The number of occurrences replaced, kNotFound, kCannotOpen,
  // kTooManyHits, kCannotWrite or kTextOutsideCodePage. The source is never
  // changed.
  ResultCode ReplaceTextInFile(std::string SrcFileName, std::string ExtFileName, std::string FromText,
                               std::string ToText);

  // The same replace with the output written over the source itself,
  // through the same commit (renamed over where that keeps the file's
  // identity, rewritten in place where it must). Without an occurrence
  // nothing is written. The source is held open for writing; a change to it
  // during the call is kCannotOpen (kSourceChanged) with the file unchanged.
  // IfNone: a replace that finds nothing counts FromText there as a count's
  // IfNone does, for the same hint.
  ResultCode ReplaceTextInPlace(std::string FileName, std::string FromText, std::string ToText,
                                CountIfNone* IfNone = nullptr);
  // The same for a file where a walk listed it: committed in the folder held
  // since the listing.
  ResultCode ReplaceTextInPlaceAt(const os::FileAt& File, std::string FromText, std::string ToText,
                                  CountIfNone* IfNone = nullptr);

  // Where a replace's output goes when it is no file: the pieces in order
  // (a piece without data is that many zero bytes). A false return ends the
  // replace with kCannotWrite (kOutputIncomplete), what went before it gone.
  using PieceSink = std::function<bool(std::span<const output::Piece>)>;

  // The replace of ReplaceTextInFile with its output handed to `Sink`
  // instead of committed to a file.
  ResultCode ReplaceTextInto(std::string SrcFileName, std::string FromText, std::string ToText,
                             const PieceSink& Sink);

  // GetHitCount, ReplaceTextInFile and ReplaceTextInto over bytes in memory
  // (what a pipe gave), scanned exactly as a mapped file's view is.
  std::int64_t GetHitCountOf(std::string_view Bytes, std::string TargetText, CountIfNone* IfNone = nullptr);
  ResultCode ReplaceTextOf(std::string_view Bytes, std::string ExtFileName, std::string FromText,
                           std::string ToText);
  ResultCode ReplaceTextOfInto(std::string_view Bytes, std::string FromText, std::string ToText,
                               const PieceSink& Sink);

  // Why the last call failed, where its result code alone does not say it:
  // kSourceChanged, kSourceInUse, kNotSaved or kNoConverter with kCannotOpen,
  // kOutputIncomplete with kCannotWrite; kNotDurable with a replace's count
  // (done, but its folder could not be flushed); kNone after a plain success
  // or any other failure.
  FailureReason LastFailure() const { return m_lastFailure; }

  // The error behind the last call's kCannotOpen or kCannotWrite (and behind
  // kNotSaved and kNotDurable), as the step that failed first met it; At::kNone
  // where no step of the file system failed (a change of the source, a
  // converter that would not load).
  const CallError& LastError() const { return m_lastError; }

  // What a replace keeps that the window's one-file rules drop. The window
  // writes a separate output, so its zero-filled tail and its limit lose
  // nothing; where the output is the user's own file or a pipe they would.
  struct OutputRules {
    bool keepBytesBehindText = false;  // the bytes from the first zero byte on are copied, not zeroed
    bool anyNumberOfHits = false;      // no kMaxReplaceHits limit
    bool passThroughWithoutHit = false;  // into a sink: no occurrence hands on the source unchanged
  };
  void SetOutputRules(const OutputRules& Rules) { m_rules = Rules; }

  // A buffer a count, and an in-place replace looking for its first
  // occurrence, read a file of up to kReadWholeUpTo bytes into rather than
  // map it: for many small files a read into a buffer kept across calls
  // costs a fraction of a mapping (no page faults, no unmapping's cross-core
  // flushes). Results, failures and the source checks are the mapped
  // path's. Null (the default): every file is mapped, as the window's are.
  void SetReadBuffer(std::string* Buffer) { m_readBuffer = Buffer; }
  static constexpr std::uint64_t kReadWholeUpTo = std::uint64_t{8} << 20;

  // Where the text of the file the last call read ends: the offset of its
  // first zero byte (in UTF-16 its first zero unit), and the file's size.
  // textEnd == size when the text runs to the end, or when the call did not
  // get as far as finding it.
  struct TextExtent {
    std::uint64_t textEnd = 0;
    std::uint64_t size = 0;
    bool EndsEarly() const { return textEnd < size; }
  };
  const TextExtent& LastTextExtent() const { return m_lastExtent; }

  // The encoding GetHitCount and ReplaceTextInFile meet the file's text in
  // (code page 932 unless set; kAuto lets a byte-order mark choose, see
  // file_text.h); the practice is code page 932 always. The replaced copy
  // stays in the file's encoding, its byte-order mark kept.
  void SetTextEncoding(TextEncoding Encoding) { m_encoding = Encoding; }

  // The encoding the last count or replace met its file's text in: what
  // kAuto chose, else the one set; kAuto when the call read no text (a text
  // refused before, a file that could not be opened). A second count
  // (CountIfNone) leaves it alone.
  TextEncoding LastEncoding() const { return m_lastEncoding; }

  // True when nothing is open: the state between calls.
  bool IsClosed() const { return m_hFile == os::kNoFile && !m_hMapping && m_pView == nullptr; }

 private:
  // ReadOnly: opened and mapped for reading, under a read lease where one is
  // granted. WriteBack (with ReadOnly false): opened for writing, mapped for
  // reading, for a replace in place.
  // With a read buffer set and a file small enough, the file is read into it
  // instead (m_read).
  bool OpenMapping(const os::FileAt& File, bool ReadOnly, bool WriteBack = false);
  // Maps the file opened; `ReadOnly` for a view that is only read.
  bool MapOpened(bool ReadOnly, os::Error& Error);
  // Reads the file opened into the read buffer.
  bool ReadOpened(os::Error& Error);
  // The in-place replace of a file read into the buffer: mapped only where
  // the bytes read hold an occurrence.
  ResultCode ReplaceRead(const os::FileAt& File, const FileText& From, const FileText& To);
  // Lets go of the view and the mapping object, keeping the file open.
  void ReleaseView();
  // The check the commit makes of the source before it publishes the output.
  output::SourceCheck SourceCheckFor(const os::FileAt& Source);
  // Clears the last failure and error: the start of every public call.
  void BeginCall();
  // Keeps the first error of a call.
  void KeepError(CallError::At At, const os::Error& Error);
  // Clears the last failure and converts a replace's texts, before any file
  // is opened: 0, or the result code of the text that cannot be converted.
  ResultCode ConvertReplaceTexts(const std::string& FromText, const std::string& ToText, FileText& From,
                                 FileText& To);
  // The pieces of the output, handed to Sink under the view's guard.
  ResultCode HandReplaced(const std::vector<std::uint64_t>& Offsets, std::uint64_t TextEnd,
                          std::uint64_t PatternSize, std::string_view Replacement, const PieceSink& Sink);
  void CloseMapping();
  // The source read through the view is still what was mapped: no writer
  // broke its lease, and its stamp is unchanged.
  bool SourceIntact() const;
  // The file's encoding and where its text starts, read from the view's
  // head under the fault guard: false when the file shrank under the view.
  bool ReadForm(std::string_view View, TextForm& Form);
  // The count of the mapped view in `Encoding`, checked against a change
  // of the source; the encoding it met the text in into Met, and where the
  // text ends into `Extent` where not null.
  std::int64_t CountInView(std::string_view View, const FileText& Target, TextEncoding Encoding, TextEncoding& Met,
                           TextExtent* Extent = nullptr);
  // Hands the whole source to Sink unchanged, under the view's guard:
  // kNotFound, or the failure that stopped it.
  ResultCode PassThrough(const PieceSink& Sink);
  // The output's pieces from the view and its size: false when the size
  // overflows.
  bool PiecesOf(const std::vector<std::uint64_t>& Offsets, std::uint64_t TextEnd, std::uint64_t PatternSize,
                std::string_view Replacement, std::vector<output::Piece>& Pieces, std::uint64_t& OutputSize);
  // Hands Pieces (read from the view) to Sink under the view's guard, then
  // checks the source: Handed, or the failure that stopped it.
  ResultCode HandToSink(std::span<const output::Piece> Pieces, const PieceSink& Sink, ResultCode Handed);
  // Clears the last failure and error and converts a count's text, and
  // for IfNone (reset) its text in each encoding IfNone may count in (into
  // `Second`, which stays empty without IfNone), before any file is opened:
  // 0, or the result code of a text that cannot be converted.
  std::int32_t BeginCount(const std::string& Text, CountIfNone* IfNone, FileText& Target,
                          std::optional<FileText>& Second);
  // The second count's part of BeginCount: Text in each encoding IfNone (when
  // not null, reset) may count in.
  void ConvertSecond(const std::string& Text, CountIfNone* IfNone, std::optional<FileText>& Second);
  // The second count of the mapped view after a miss, as IfNone asks.
  void CountSecond(CountIfNone& IfNone, const FileText& Second);
  // The replace once the texts are converted and the source is at hand
  // (mapped, or m_memory), in the encoding set: committed to FileName, or
  // handed to `Sink`.
  ResultCode ReplaceInView(const std::string& FileName, const FileText& From, const FileText& To,
                           const os::FileAt& Source, const PieceSink* Sink);
  // Replace with the scan on a second thread and the write behind it.
  ResultCode ReplaceScanningAhead(const std::string& FileName, const TextForm& Form, std::string_view Pattern,
                                  std::string_view Replacement, const os::FileAt& Source);
  // Replace with one scan, then the write.
  ResultCode ReplaceAfterScan(const std::string& FileName, const TextForm& Form, std::string_view Pattern,
                              std::string_view Replacement, const os::FileAt& Source);
  // One scan of the view from Form's start in its encoding: the offset of
  // every occurrence of Pattern (not empty) into Offsets and where the text
  // ends into TextEnd. The number of occurrences, kTooManyHits as soon as one
  // more than kMaxReplaceHits is met (unless the rules take any number), or
  // kCannotOpen when the file shrank under the view.
  std::int64_t FindOccurrences(const TextForm& Form, std::string_view Pattern, std::vector<std::uint64_t>& Offsets,
                               std::uint64_t& TextEnd);
  // Writes the output straight from the view: the runs between occurrences,
  // Replacement for each, and zeros for the bytes behind the text.
  // Source must still name the mapped file when the output is committed.
  ResultCode WriteReplaced(const std::string& FileName, const std::vector<std::uint64_t>& Offsets,
                           std::uint64_t TextEnd, std::uint64_t PatternSize, std::string_view Replacement,
                           const os::FileAt& Source);
  // The result of a replace of `Hits` occurrences whose output was written so.
  ResultCode ResultOfCommit(output::WriteStatus Written, const os::Error& Error, std::int64_t Hits);
  // Text in the ANSI code page and its byte count, converted before any file
  // is opened: kTextOutsideCodePage when the code page cannot hold one of its
  // characters, kCannotOpen (kNoConverter) when no converter can be loaded.
  std::int32_t ToAnsiBytes(const std::string& Text, std::string& AnsiBytes);

  std::string_view View() const;

  os::FileHandle m_hFile = os::kNoFile;
  os::MappingHandle m_hMapping;
  os::FileStamp m_mapped;  // the source when it was mapped: a replace commits only while it holds
  bool m_leased = false;   // a read lease is held on the source: a writer breaks it
  void* m_pView = nullptr;
  std::string_view m_memory;  // the bytes a call over memory works on, in place of a view
  std::string* m_readBuffer = nullptr;
  bool m_read = false;  // m_memory holds the source file, read rather than mapped
  bool m_inPlace = false;     // the output is the source itself
  FailureReason m_lastFailure = FailureReason::kNone;
  CallError m_lastError;
  TextEncoding m_encoding = TextEncoding::kCodePage932;
  OutputRules m_rules;
  TextExtent m_lastExtent;
  TextEncoding m_lastEncoding = TextEncoding::kAuto;
};

}  // namespace quillbrook
