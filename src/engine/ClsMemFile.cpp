#include "engine/ClsMemFile.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "codepage/codepage.h"
#include "engine/search.h"

namespace quillbrook {
namespace {

// Edits of the practice: the pattern lowered by the second edit, the mark
// the third edit writes with its zero byte, and where and how much it writes.
constexpr std::string_view kPracticePattern = "FGHIJK";
constexpr std::string_view kPracticeLowered = "fghijk";
constexpr std::string_view kPracticeMark{"@@@@\0", 5};
constexpr std::size_t kPracticeMarkOffset = 14;
constexpr std::size_t kPracticeMarkLimit = 5;

// A search pattern ends at its first zero byte, as a zero-terminated one does.
std::string_view AsPattern(const std::string& ansi) {
  return std::string_view(ansi.c_str());
}

}  // namespace

std::string_view ClsMemFile::View() const {
  return {static_cast<const char*>(m_pView), static_cast<std::size_t>(m_hMapping.size)};
}

bool ClsMemFile::OpenMapping(const std::string& FileName, bool ReadOnly) {
  m_hFile = os::OpenExclusive(FileName, ReadOnly);
  if (m_hFile == os::kInvalidFile) return false;
  m_hMapping = os::CreateMapping(m_hFile, ReadOnly);
  if (!m_hMapping) return false;
  m_pView = os::MapView(m_hFile, m_hMapping);
  return m_pView != nullptr;
}

void ClsMemFile::CloseMapping() {
  if (m_pView) {
    os::UnmapView(m_pView, m_hMapping);
    m_pView = nullptr;
  }
  os::CloseMapping(m_hMapping);
  if (m_hFile != os::kNoFile) {
    os::CloseFile(m_hFile);
    m_hFile = os::kNoFile;
  }
}

std::int32_t ClsMemFile::ToAnsiBytes(const std::string& Text, std::string& AnsiBytes) {
  AnsiBytes = codepage::ToAnsi(Text);  // std::string keeps a zero byte behind its bytes
  return static_cast<std::int32_t>(std::min<std::size_t>(AnsiBytes.size(), std::numeric_limits<std::int32_t>::max()));
}

std::int64_t ClsMemFile::GetHitCount(std::string FileName, std::string TargetText) {
  std::int64_t result = kCannotOpen;
  if (OpenMapping(FileName, true)) {
    std::string ansi;
    ToAnsiBytes(TargetText, ansi);
    const std::string_view view = View();
    const std::string_view pattern = AsPattern(ansi);
    std::uint64_t hits = 0;
    if (os::Guarded(view.data(), view.size(), [&] { hits = search::CountHits(view, pattern); })) {
      result = static_cast<std::int64_t>(std::min<std::uint64_t>(hits, std::numeric_limits<std::int64_t>::max()));
    }
  }
  CloseMapping();
  return result;
}

ResultCode ClsMemFile::ReplaceTextInFile(std::string SrcFileName, std::string ExtFileName, std::string FromText,
                                         std::string ToText) {
  const std::int64_t hits = GetHitCount(SrcFileName, FromText);
  if (hits <= 0) return static_cast<ResultCode>(hits);
  if (hits > kMaxReplaceHits) return kTooManyHits;

  std::string pattern;
  std::string replacement;
  ToAnsiBytes(FromText, pattern);
  const std::int64_t b = ToAnsiBytes(ToText, replacement);
  const std::string_view patternBytes = AsPattern(pattern);
  const std::int64_t a = static_cast<std::int64_t>(patternBytes.size());

  ResultCode result = kCannotOpen;
  if (OpenMapping(SrcFileName, true)) {
    // The output size from the mapped length, so that it describes the very
    // bytes the build reads. It is a signed 32-bit count: a larger output is
    // refused before anything is built or written.
    const std::int64_t length = static_cast<std::int64_t>(std::min<std::uint64_t>(
        m_hMapping.size, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 2)));
    const std::int64_t outputSize = length + hits * (b - a);
    if (outputSize < 0 || outputSize > std::numeric_limits<std::int32_t>::max()) {
      result = kCannotWrite;
    } else {
      os::ZeroedBuffer buffer(static_cast<std::size_t>(outputSize));
      if (!buffer.valid()) {
        result = kCannotWrite;
      } else {
        const std::int64_t built = ReplaceIntoBuffer(buffer.span(), patternBytes, replacement);
        if (built < 0 || built != hits) {
          // The source changed since the count, or shrank under the view.
          result = kCannotOpen;
        } else {
          result = WriteBufferToFile(ExtFileName, buffer.span()) ? static_cast<ResultCode>(hits) : kCannotWrite;
        }
      }
    }
  }
  CloseMapping();
  return result;
}

std::int64_t ClsMemFile::ReplaceIntoBuffer(std::span<char> Buffer, std::string_view Pattern,
                                           std::string_view Replacement) {
  const std::string_view view = View();
  std::int64_t matches = 0;
  bool fits = true;
  const bool intact = os::Guarded(view.data(), view.size(), [&] {
    std::size_t scan = 0;
    std::size_t out = 0;
    // Copies one run into the buffer, or stops the build when it would not fit.
    auto copy = [&](const char* from, std::size_t length) {
      if (length > Buffer.size() - out) {
        fits = false;
        return;
      }
      out += static_cast<std::size_t>(CopySegment(Buffer.subspan(out), from, static_cast<std::int64_t>(length)));
    };
    for (;;) {
      const search::Stop stop = search::FindNextOrEnd(view, scan, Pattern);
      if (!stop.isMatch) {
        copy(view.data() + scan, stop.offset - scan);
        break;
      }
      ++matches;
      copy(view.data() + scan, stop.offset - scan);
      if (fits) copy(Replacement.data(), Replacement.size());
      if (!fits) break;
      scan = stop.offset + Pattern.size();
    }
  });
  return intact && fits ? matches : -1;
}

std::int64_t ClsMemFile::CopySegment(std::span<char> Destination, const char* Source, std::int64_t Length) {
  // A bounded copy: at most Length bytes, stopping early at a zero byte of the
  // source, never outside the destination. The zero it would add behind the
  // bytes lands on a byte that is zero already or is overwritten next, so it
  // is left out.
  if (Length <= 0 || static_cast<std::uint64_t>(Length) > Destination.size()) return 0;
  const std::size_t n = static_cast<std::size_t>(Length);
  const void* zero = std::memchr(Source, 0, n);
  const std::size_t copied = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - Source) : n;
  std::memcpy(Destination.data(), Source, copied);
  return Length;
}

bool ClsMemFile::WriteBufferToFile(const std::string& FileName, std::span<const char> Buffer) {
  return os::WriteFileCommitted(FileName, Buffer, m_hFile) == os::WriteStatus::kWritten;
}

ResultCode ClsMemFile::Practice(std::string FileName, std::string PracText1) {
  ResultCode result = kCannotOpen;
  if (OpenMapping(FileName, false)) {
    std::string head;
    const std::size_t a = static_cast<std::size_t>(ToAnsiBytes(PracText1, head)) + 1;  // with its zero byte
    char* view = static_cast<char*>(m_pView);
    const std::size_t size = static_cast<std::size_t>(m_hMapping.size);
    const bool intact = os::Guarded(view, size, [&] {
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
    if (intact) {
      os::FlushView(m_pView, m_hMapping);
      result = kPracticeDone;
    }
  }
  CloseMapping();
  return result;
}

}  // namespace quillbrook
