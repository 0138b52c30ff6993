#include "engine/ClsMemFile.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include "base/seams.h"
#include "codepage/codepage.h"
#include "engine/output/output_commit.h"
#include "engine/output/replaced_output.h"
#include "engine/output/scan_ahead_feed.h"
#include "platform/guard.h"
#include "platform/output_steps.h"
#include "search/search.h"

namespace quillbrook {
namespace {

// Edits of the practice: the pattern lowered by the second edit, the mark
// the third edit writes with its zero byte, and where and how much it writes.
constexpr std::string_view kPracticePattern = "FGHIJK";
constexpr std::string_view kPracticeLowered = "fghijk";
constexpr std::string_view kPracticeMark{"@@@@\0", 5};
constexpr std::size_t kPracticeMarkOffset = 14;
constexpr std::size_t kPracticeMarkLimit = 5;

// Sources from this size on are scanned on a second thread while their
// output is written behind the scan; below it, a thread costs more than it
// saves. Tests may set another size (base/seams.h, scanAheadFrom).
constexpr std::uint64_t kScanAheadFrom = std::uint64_t{4} << 20;

}  // namespace

std::string_view ClsMemFile::View() const {
  if (m_pView == nullptr) return m_memory;
  return {static_cast<const char*>(m_pView), static_cast<std::size_t>(m_hMapping.size)};
}

void ClsMemFile::BeginCall() {
  m_lastFailure = FailureReason::kNone;
  m_lastError = {};
  m_lastExtent = {};
  m_lastEncoding = TextEncoding::kAuto;
}

void ClsMemFile::KeepError(CallError::At At, const os::Error& Error) {
  if (m_lastError.at == CallError::At::kNone && Error) m_lastError = {At, Error};
}

bool ClsMemFile::OpenMapping(const os::FileAt& File, bool ReadOnly, bool WriteBack) {
  os::Error error;
  auto failed = [&] {
    KeepError(CallError::At::kSource, error);
    return false;
  };
  m_hFile = os::OpenExclusive(File, ReadOnly, error, &m_mapped);
  if (m_hFile == os::kInvalidFile) return failed();
  if (ReadOnly) {
    // A source that another program is writing is refused, as the exclusive
    // open refuses it on Windows; one that a writer opens later breaks the lease.
    const os::Lease lease = os::TakeReadLease(m_hFile);
    if (lease == os::Lease::kInUse) {
      m_lastFailure = FailureReason::kSourceInUse;
      return false;
    }
    m_leased = lease == os::Lease::kHeld;
  }
  const bool read = m_readBuffer != nullptr && m_mapped.size <= seams::Current().readWholeUpTo.value_or(kReadWholeUpTo);
  if (read ? ReadOpened(error) : MapOpened(ReadOnly || WriteBack, error)) return true;
  return failed();
}

bool ClsMemFile::MapOpened(bool ReadOnly, os::Error& Error) {
  m_hMapping = os::CreateMapping(m_hFile, ReadOnly, Error);
  if (!m_hMapping) return false;
  m_pView = os::MapView(m_hFile, m_hMapping, Error);
  if (m_pView == nullptr) return false;
  if (os::TakeStamp(m_hFile, m_mapped)) return true;  // what was mapped
  Error = os::LastSystemError();
  return false;
}

bool ClsMemFile::ReadOpened(os::Error& Error) {
  const std::uint64_t size = m_mapped.size;
  if (size == 0) {
    Error = os::Refused(os::Error::Kind::kEmpty);  // as its mapping would be refused
    return false;
  }
  // One byte more than the size the open saw, so that a file grown since is seen at once.
  std::string& buffer = *m_readBuffer;
  if (buffer.size() < size + 1) buffer.resize(static_cast<std::size_t>(size + 1));
  std::uint64_t got = 0;
  if (!os::ReadFromStart(m_hFile, buffer.data(), size + 1, got, Error)) return false;
  if (got != size) {
    m_lastFailure = FailureReason::kSourceChanged;  // resized since it was opened
    return false;
  }
  m_memory = {buffer.data(), static_cast<std::size_t>(size)};
  m_read = true;
  return true;
}

bool ClsMemFile::SourceIntact() const {
  if (m_leased && os::LeaseBroken(m_hFile)) return false;
  // Read under an unbroken lease: no writer came since before the read.
  if (m_leased && m_read) return true;
  os::FileStamp now;
  return os::TakeStamp(m_hFile, now) && now == m_mapped;
}

void ClsMemFile::ReleaseView() {
  if (m_pView) {
    os::UnmapView(m_pView, m_hMapping);
    m_pView = nullptr;
  }
  os::CloseMapping(m_hMapping);
}

void ClsMemFile::CloseMapping() {
  ReleaseView();
  m_memory = {};
  m_read = false;
  m_inPlace = false;
  if (m_leased) os::ReleaseReadLease(m_hFile);  // a writer held back goes on
  m_leased = false;
  if (m_hFile != os::kNoFile) {
    os::CloseFile(m_hFile);
    m_hFile = os::kNoFile;
  }
}

std::int32_t ClsMemFile::ToAnsiBytes(const std::string& Text, std::string& AnsiBytes) {
  codepage::AnsiCodePage converter;
  std::optional<codepage::Unheld> unheld;
  std::optional<std::string> bytes = converter.ToAnsi(Text, &unheld);
  if (!bytes) {
    m_lastFailure = FailureReason::kNoConverter;
    return kCannotOpen;
  }
  if (unheld) return kTextOutsideCodePage;  // never searched for or written as "?"
  AnsiBytes = std::move(*bytes);  // std::string keeps a zero byte behind its bytes
  return static_cast<std::int32_t>(std::min<std::size_t>(AnsiBytes.size(), std::numeric_limits<std::int32_t>::max()));
}

bool ClsMemFile::ReadForm(std::string_view View, TextForm& Form) {
  return os::Guarded(View.data(), View.size(), [&] { Form = FormOf(View, m_encoding); });
}

namespace {

// The count of Target in Bytes met in Encoding, and into Met the encoding
// it met the text in: kTextOutsideCodePage when kAuto chose one that the
// text has no form in. `Extent`, where not null, gets where the counted
// text ends.
std::int64_t CountAs(std::string_view Bytes, const FileText& Target, TextEncoding Encoding, TextEncoding& Met,
                     ClsMemFile::TextExtent* Extent = nullptr) {
  const TextForm form = FormOf(Bytes, Encoding);
  Met = form.encoding;
  if (!Target.HeldIn(form.encoding)) return kTextOutsideCodePage;
  const search::Tally tally =
      search::CountHitsToEnd(Bytes, form.start, Target.Pattern(form.encoding), LayoutOf(form.encoding));
  if (Extent) *Extent = {tally.textEnd, Bytes.size()};
  return static_cast<std::int64_t>(std::min<std::uint64_t>(tally.hits, std::numeric_limits<std::int64_t>::max()));
}

// A second count's result: its hits, or -1 for anything else.
std::int64_t SecondHits(std::int64_t counted) { return counted >= 0 ? counted : -1; }

// The encoding of the second count of Bytes that IfNone asks for, after a
// first count that met the text in First: kAuto for none, and for First
// again, which would only repeat the miss.
TextEncoding SecondEncoding(std::string_view Bytes, const ClsMemFile::CountIfNone& IfNone, TextEncoding First) {
  std::optional<TextEncoding> encoding = IfNone.encoding;
  if (IfNone.markChooses) {
    if (const std::optional<TextEncoding> marked = EncodingOfMark(Bytes)) encoding = marked;
  }
  if (!encoding || *encoding == First) return TextEncoding::kAuto;
  return *encoding;
}

}  // namespace

std::int32_t ClsMemFile::BeginCount(const std::string& Text, CountIfNone* IfNone, FileText& Target,
                                     std::optional<FileText>& Second) {
  BeginCall();
  if (const std::int32_t converted = Target.Convert(Text, m_encoding, m_lastFailure); converted < 0) return converted;
  ConvertSecond(Text, IfNone, Second);
  return 0;
}

void ClsMemFile::ConvertSecond(const std::string& Text, CountIfNone* IfNone, std::optional<FileText>& Second) {
  if (IfNone == nullptr) return;
  IfNone->hits = -1;
  IfNone->counted = TextEncoding::kAuto;
  // A text an encoding cannot hold is just not counted in it.
  FailureReason ignored = FailureReason::kNone;
  FileText& second = Second.emplace();
  for (const TextEncoding encoding : {TextEncoding::kUtf8, TextEncoding::kUtf16Le, TextEncoding::kUtf16Be}) {
    if (IfNone->markChooses || IfNone->encoding == encoding) second.Convert(Text, encoding, ignored);
  }
  if (IfNone->encoding == TextEncoding::kCodePage932) second.Convert(Text, TextEncoding::kCodePage932, ignored);
}

void ClsMemFile::CountSecond(CountIfNone& IfNone, const FileText& Second) {
  TextEncoding encoding = TextEncoding::kAuto;
  if (!os::Guarded(View().data(), View().size(), [&] { encoding = SecondEncoding(View(), IfNone, m_lastEncoding); }) ||
      encoding == TextEncoding::kAuto) {
    return;
  }
  const FailureReason failure = m_lastFailure;  // the second count's is not the call's
  TextEncoding met = encoding;
  IfNone.hits = SecondHits(CountInView(View(), Second, encoding, met));
  IfNone.counted = encoding;
  m_lastFailure = failure;
}

std::int64_t ClsMemFile::GetHitCount(std::string FileName, std::string TargetText, CountIfNone* IfNone) {
  return GetHitCountAt(os::FileAt(std::move(FileName)), std::move(TargetText), IfNone);
}

std::int64_t ClsMemFile::GetHitCountAt(const os::FileAt& File, std::string TargetText, CountIfNone* IfNone) {
  // Every text is converted before a file is opened.
  FileText target;
  std::optional<FileText> second;
  if (const std::int32_t converted = BeginCount(TargetText, IfNone, target, second); converted < 0) return converted;
  std::int64_t result = kCannotOpen;
  if (OpenMapping(File, true)) {
    result = CountInView(View(), target, m_encoding, m_lastEncoding, &m_lastExtent);
    if (result == kNotFound && second) CountSecond(*IfNone, *second);
  }
  CloseMapping();
  return result;
}

std::int64_t ClsMemFile::CountInView(std::string_view View, const FileText& Target, TextEncoding Encoding,
                                     TextEncoding& Met, TextExtent* Extent) {
  std::int64_t result = kCannotOpen;
  TextExtent extent;
  // Only a mapped view can fail under the count.
  auto count = [&] { result = CountAs(View, Target, Encoding, Met, &extent); };
  const bool intact = m_read ? (count(), true) : os::Guarded(View.data(), View.size(), [&] { count(); });
  if (!intact || !SourceIntact()) {
    m_lastFailure = FailureReason::kSourceChanged;  // a count of a mix of two contents is no count
    return kCannotOpen;
  }
  if (Extent) *Extent = extent;
  return result;
}

std::int64_t ClsMemFile::GetHitCountOf(std::string_view Bytes, std::string TargetText, CountIfNone* IfNone) {
  FileText target;
  std::optional<FileText> second;
  if (const std::int32_t converted = BeginCount(TargetText, IfNone, target, second); converted < 0) return converted;
  // Bytes in memory cannot change under the count: no guard, no source check.
  const std::int64_t result = CountAs(Bytes, target, m_encoding, m_lastEncoding, &m_lastExtent);
  const TextEncoding encoding =
      result == kNotFound && second ? SecondEncoding(Bytes, *IfNone, m_lastEncoding) : TextEncoding::kAuto;
  if (encoding != TextEncoding::kAuto) {
    TextEncoding met = encoding;
    IfNone->hits = SecondHits(CountAs(Bytes, *second, encoding, met));
    IfNone->counted = encoding;
  }
  return result;
}

ResultCode ClsMemFile::ConvertReplaceTexts(const std::string& FromText, const std::string& ToText, FileText& From,
                                           FileText& To) {
  BeginCall();
  if (const std::int32_t converted = From.Convert(FromText, m_encoding, m_lastFailure); converted < 0) return converted;
  if (const std::int32_t converted = To.Convert(ToText, m_encoding, m_lastFailure); converted < 0) return converted;
  return 0;
}

ResultCode ClsMemFile::ReplaceTextInFile(std::string SrcFileName, std::string ExtFileName, std::string FromText,
                                         std::string ToText) {
  FileText from;
  FileText to;
  if (const ResultCode converted = ConvertReplaceTexts(FromText, ToText, from, to); converted < 0) return converted;

  ResultCode result = kCannotOpen;
  if (OpenMapping(SrcFileName, true)) result = ReplaceInView(ExtFileName, from, to, SrcFileName, nullptr);
  CloseMapping();
  return result;
}

ResultCode ClsMemFile::ReplaceTextInPlace(std::string FileName, std::string FromText, std::string ToText,
                                          CountIfNone* IfNone) {
  return ReplaceTextInPlaceAt(os::FileAt(std::move(FileName)), std::move(FromText), std::move(ToText), IfNone);
}

ResultCode ClsMemFile::ReplaceTextInPlaceAt(const os::FileAt& File, std::string FromText, std::string ToText,
                                            CountIfNone* IfNone) {
  FileText from;
  FileText to;
  if (const ResultCode converted = ConvertReplaceTexts(FromText, ToText, from, to); converted < 0) return converted;
  std::optional<FileText> second;
  ConvertSecond(FromText, IfNone, second);
  ResultCode result = kCannotOpen;
  // Held for writing from the start: the commit writes through this very
  // open file, since a second open would meet its lock. No read lease can be
  // had on it, so the source's stamp alone tells a change made meanwhile.
  if (OpenMapping(File, false, true)) {
    m_inPlace = true;
    result = m_read ? ReplaceRead(File, from, to) : ReplaceInView(File.path, from, to, File, nullptr);
    // Nothing was written, so the view is still the file's: the miss is
    // counted in the second encoding there.
    if (result == kNotFound && second && (m_pView != nullptr || m_read)) CountSecond(*IfNone, *second);
  }
  CloseMapping();
  return result;
}

ResultCode ClsMemFile::ReplaceRead(const os::FileAt& File, const FileText& From, const FileText& To) {
  // Most files of a tree hold no occurrence: the bytes read tell, and only a
  // file with one is mapped from the same open and replaced as ever.
  const std::int64_t hits = CountInView(View(), From, m_encoding, m_lastEncoding, &m_lastExtent);
  if (hits == kNotFound && !To.HeldIn(m_lastEncoding)) return kTextOutsideCodePage;  // as the replace refuses it
  if (hits <= 0) return static_cast<ResultCode>(hits);
  m_memory = {};
  m_read = false;
  const os::FileStamp read = m_mapped;
  os::Error error;
  if (!MapOpened(true, error)) {
    KeepError(CallError::At::kSource, error);
    return kCannotOpen;
  }
  if (m_mapped != read) {
    m_lastFailure = FailureReason::kSourceChanged;
    return kCannotOpen;
  }
  return ReplaceInView(File.path, From, To, File, nullptr);
}

ResultCode ClsMemFile::ReplaceTextInto(std::string SrcFileName, std::string FromText, std::string ToText,
                                       const PieceSink& Sink) {
  FileText from;
  FileText to;
  if (const ResultCode converted = ConvertReplaceTexts(FromText, ToText, from, to); converted < 0) return converted;
  ResultCode result = kCannotOpen;
  if (OpenMapping(SrcFileName, true)) result = ReplaceInView({}, from, to, SrcFileName, &Sink);
  CloseMapping();
  return result;
}

ResultCode ClsMemFile::ReplaceTextOf(std::string_view Bytes, std::string ExtFileName, std::string FromText,
                                     std::string ToText) {
  FileText from;
  FileText to;
  if (const ResultCode converted = ConvertReplaceTexts(FromText, ToText, from, to); converted < 0) return converted;
  m_memory = Bytes;
  const ResultCode result = ReplaceInView(ExtFileName, from, to, {}, nullptr);
  CloseMapping();
  return result;
}

ResultCode ClsMemFile::ReplaceTextOfInto(std::string_view Bytes, std::string FromText, std::string ToText,
                                         const PieceSink& Sink) {
  FileText from;
  FileText to;
  if (const ResultCode converted = ConvertReplaceTexts(FromText, ToText, from, to); converted < 0) return converted;
  m_memory = Bytes;
  const ResultCode result = ReplaceInView({}, from, to, {}, &Sink);
  CloseMapping();
  return result;
}

ResultCode ClsMemFile::ReplaceInView(const std::string& FileName, const FileText& From, const FileText& To,
                                     const os::FileAt& Source, const PieceSink* Sink) {
  if (View().empty()) return kNotFound;
  TextForm form;
  if (!ReadForm(View(), form)) {
    m_lastFailure = FailureReason::kSourceChanged;  // shortened under the view
    return kCannotOpen;
  }
  m_lastEncoding = form.encoding;
  // kAuto met a file without a mark, in the order the texts are converted.
  if (!From.HeldIn(form.encoding) || !To.HeldIn(form.encoding)) return kTextOutsideCodePage;
  const std::string_view pattern = From.Pattern(form.encoding);
  const std::string_view replacement = To.Replacement(form.encoding);
  if (Sink == nullptr) {
    if (pattern.empty()) return kNotFound;
    if (View().size() >= seams::Current().scanAheadFrom.value_or(kScanAheadFrom)) {
      return ReplaceScanningAhead(FileName, form, pattern, replacement, Source);
    }
    return ReplaceAfterScan(FileName, form, pattern, replacement, Source);
  }
  std::vector<std::uint64_t> offsets;
  std::uint64_t textEnd = View().size();
  const std::int64_t hits = pattern.empty() ? kNotFound : FindOccurrences(form, pattern, offsets, textEnd);
  if (hits == kCannotOpen) {
    m_lastFailure = FailureReason::kSourceChanged;
    return kCannotOpen;
  }
  if (hits == kNotFound && m_rules.passThroughWithoutHit) return PassThrough(*Sink);
  if (hits <= 0) return static_cast<ResultCode>(hits);
  return HandReplaced(offsets, textEnd, pattern.size(), replacement, *Sink);
}

ResultCode ClsMemFile::PassThrough(const PieceSink& Sink) {
  const output::Piece whole{View().data(), View().size()};
  return HandToSink({&whole, 1}, Sink, kNotFound);
}

ResultCode ClsMemFile::HandToSink(std::span<const output::Piece> Pieces, const PieceSink& Sink, ResultCode Handed) {
  // The pieces are read from the view as they are handed on: a source
  // shortened meanwhile ends the replace instead of the process.
  const std::string_view view = View();
  bool handed = false;
  const bool intact = os::Guarded(view.data(), view.size(), [&] { handed = Sink(Pieces); });
  if (!intact || (m_pView != nullptr && !SourceIntact())) {
    m_lastFailure = FailureReason::kSourceChanged;
    return kCannotOpen;
  }
  if (!handed) {
    m_lastFailure = FailureReason::kOutputIncomplete;
    return kCannotWrite;
  }
  return Handed;
}

bool ClsMemFile::PiecesOf(const std::vector<std::uint64_t>& Offsets, std::uint64_t TextEnd, std::uint64_t PatternSize,
                          std::string_view Replacement, std::vector<output::Piece>& Pieces, std::uint64_t& OutputSize) {
  output::ReplacedOutput output(View(), PatternSize, Replacement, m_rules.keepBytesBehindText);
  if (!output.Size(Offsets.size(), OutputSize)) return false;
  Pieces.reserve(2 * Offsets.size() + 2);
  for (const std::uint64_t at : Offsets) output.AddOccurrence(at, Pieces);
  output.AddEnd(TextEnd, Pieces);
  return true;
}

ResultCode ClsMemFile::HandReplaced(const std::vector<std::uint64_t>& Offsets, std::uint64_t TextEnd,
                                    std::uint64_t PatternSize, std::string_view Replacement, const PieceSink& Sink) {
  std::vector<output::Piece> pieces;
  std::uint64_t outputSize = 0;
  if (!PiecesOf(Offsets, TextEnd, PatternSize, Replacement, pieces, outputSize)) return kCannotWrite;
  return HandToSink(pieces, Sink, static_cast<ResultCode>(Offsets.size()));
}

output::SourceCheck ClsMemFile::SourceCheckFor(const os::FileAt& Source) {
  output::SourceCheck check;
  check.file = m_hFile;
  check.at = Source;
  check.mapped = m_mapped;
  check.leased = m_leased;
  check.isOutput = m_inPlace;
  if (m_inPlace) check.releaseView = [this] { ReleaseView(); };
  return check;
}

ResultCode ClsMemFile::ReplaceScanningAhead(const std::string& FileName, const TextForm& Form,
                                            std::string_view Pattern, std::string_view Replacement,
                                            const os::FileAt& Source) {
  std::optional<output::ScanAheadFeed> started;
  try {
    const std::uint64_t limit =
        m_rules.anyNumberOfHits ? std::numeric_limits<std::uint64_t>::max() : kMaxReplaceHits;
    started.emplace(View(), Pattern, Replacement, Form.start, LayoutOf(Form.encoding), limit,
                    m_rules.keepBytesBehindText);
  } catch (const std::system_error&) {
    // No thread to be had: scan first, then write.
    return ReplaceAfterScan(FileName, Form, Pattern, Replacement, Source);
  }
  output::ScanAheadFeed& scan = *started;
  // Taken now: an in-place rewrite may let the view go before it writes.
  const std::uint64_t sourceSize = View().size();
  os::Error error;
  const output::WriteStatus written = output::Commit(FileName, scan, SourceCheckFor(Source), error);
  // What the scan found decides first, as it does when the scan runs before
  // the write: no occurrence, too many, or a source that shrank.
  const std::int64_t hits = scan.Result();
  if (hits >= 0) m_lastExtent = {scan.TextEnd(), sourceSize};
  if (hits == kCannotOpen) {
    m_lastFailure = FailureReason::kSourceChanged;
    return kCannotOpen;
  }
  if (hits <= 0) return static_cast<ResultCode>(hits);
  return ResultOfCommit(written, error, hits);
}

ResultCode ClsMemFile::ReplaceAfterScan(const std::string& FileName, const TextForm& Form, std::string_view Pattern,
                                        std::string_view Replacement, const os::FileAt& Source) {
  std::vector<std::uint64_t> offsets;
  std::uint64_t textEnd = 0;
  const std::int64_t hits = FindOccurrences(Form, Pattern, offsets, textEnd);
  if (hits == kCannotOpen) {
    m_lastFailure = FailureReason::kSourceChanged;  // shortened under the view while it was scanned
    return kCannotOpen;
  }
  if (hits <= 0) return static_cast<ResultCode>(hits);
  return WriteReplaced(FileName, offsets, textEnd, Pattern.size(), Replacement, Source);
}

std::int64_t ClsMemFile::FindOccurrences(const TextForm& Form, std::string_view Pattern,
                                         std::vector<std::uint64_t>& Offsets, std::uint64_t& TextEnd) {
  const std::string_view view = View();
  const search::Layout layout = LayoutOf(Form.encoding);
  bool tooMany = false;
  const bool intact = os::Guarded(view.data(), view.size(), [&] {
    std::size_t scan = Form.start;
    for (;;) {
      const search::Stop stop = search::FindNextOrEnd(view, scan, Pattern, layout);
      if (!stop.isMatch) {
        TextEnd = stop.offset;
        break;
      }
      if (!m_rules.anyNumberOfHits && Offsets.size() == static_cast<std::size_t>(kMaxReplaceHits)) {
        tooMany = true;
        break;
      }
      Offsets.push_back(stop.offset);
      scan = stop.offset + Pattern.size();
    }
  });
  if (!intact) return kCannotOpen;
  if (tooMany) return kTooManyHits;
  m_lastExtent = {TextEnd, view.size()};
  return static_cast<std::int64_t>(Offsets.size());
}

ResultCode ClsMemFile::WriteReplaced(const std::string& FileName, const std::vector<std::uint64_t>& Offsets,
                                     std::uint64_t TextEnd, std::uint64_t PatternSize,
                                     std::string_view Replacement, const os::FileAt& Source) {
  // The output's size is known before any byte is written.
  const std::uint64_t hits = Offsets.size();
  std::vector<output::Piece> pieces;
  std::uint64_t outputSize = 0;
  if (!PiecesOf(Offsets, TextEnd, PatternSize, Replacement, pieces, outputSize)) return kCannotWrite;

  os::Error error;
  const output::WriteStatus written =
      output::Commit(FileName, pieces, outputSize, SourceCheckFor(Source), error);
  return ResultOfCommit(written, error, static_cast<std::int64_t>(hits));
}

ResultCode ClsMemFile::ResultOfCommit(output::WriteStatus Written, const os::Error& Error, std::int64_t Hits) {
  if (Written != output::WriteStatus::kWritten && Written != output::WriteStatus::kSourceChanged) {
    KeepError(CallError::At::kOutput, Error);
  }
  switch (Written) {
    case output::WriteStatus::kWritten:
      return static_cast<ResultCode>(Hits);
    case output::WriteStatus::kSourceChanged:
      // Shortened while it was written out, or the path names another file now.
      m_lastFailure = FailureReason::kSourceChanged;
      return kCannotOpen;
    case output::WriteStatus::kIncomplete:
      m_lastFailure = FailureReason::kOutputIncomplete;
      return kCannotWrite;
    case output::WriteStatus::kNotDurable:
      // The new output is in place: a success, which only a power loss may undo.
      m_lastFailure = FailureReason::kNotDurable;
      return static_cast<ResultCode>(Hits);
    case output::WriteStatus::kIsSource:
    case output::WriteStatus::kCannotWrite:
      break;
  }
  return kCannotWrite;
}

ResultCode ClsMemFile::Practice(std::string FileName, std::string PracText1) {
  BeginCall();
  std::string head;
  const std::int32_t headBytes = ToAnsiBytes(PracText1, head);
  if (headBytes < 0) return headBytes;
  ResultCode result = kCannotOpen;
  if (OpenMapping(FileName, false)) {
    const std::size_t a = static_cast<std::size_t>(headBytes) + 1;  // with its zero byte
    char* view = static_cast<char*>(m_pView);
    const std::size_t size = static_cast<std::size_t>(m_hMapping.size);
    // The file's space first: a full disk then fails before an edit, instead
    // of faulting in the middle of one (a page of a sparse file has none).
    os::Error error;
    const bool reserved = os::Reserve(m_hFile, size, error);
    const bool intact = reserved && os::Guarded(view, size, [&] {
      // (1) The head text and its zero byte at offset 0.
      std::memmove(view, head.c_str(), std::min(a, size));
      // (2) The first "FGHIJK" in the text behind the head, lowered byte by byte.
      if (a < size) {
        const std::string_view behind(view + a, size - a);
        const search::Stop found = search::FindNextOrEnd(behind, 0, kPracticePattern);
        if (found.isMatch) {
          for (std::size_t i = 0; i < kPracticeLowered.size(); ++i) {
            std::memset(view + a + found.offset + i, kPracticeLowered[i], 1);
          }
        }
      }
      // (3) "@@@@" and a zero byte at offsets 14 to 18.
      if (kPracticeMarkOffset < size) {
        std::memcpy(view + kPracticeMarkOffset, kPracticeMark.data(),
                    std::min(kPracticeMarkLimit, size - kPracticeMarkOffset));
      }
    });
    // Once the file is open, whatever fails (reserving, an edit that faults,
    // the flush) means the edits could not be saved.
    if (intact && os::FlushView(m_pView, m_hMapping, error)) {
      result = kPracticeDone;
    } else {
      m_lastFailure = FailureReason::kNotSaved;
      KeepError(CallError::At::kSource, error);  // none for an edit that faulted: the file shrank
    }
  }
  CloseMapping();
  return result;
}

}  // namespace quillbrook
