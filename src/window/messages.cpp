/*
 * Builds every user-facing message as UTF-8 by joining fixed Japanese pieces with the caller's
 * paths and texts, and turns each engine result and FailureReason into a Message that carries the
 * text, an icon kind and an outcome. The plain text builders are public so the command line and
 * its tests can compose the same strings. CountOutcome, ReplaceOutcome and PracticeOutcome choose
 * a builder by testing the result code in a fixed order. When the engine refuses a text, Refusal
 * converts the command's texts again with a fresh converter to learn which text and which
 * character the code page lacks. No state is kept between calls.
 */
#include "window/messages.h"

#include <cstdio>
#include <initializer_list>
#include <optional>
#include <utility>

namespace quillbrook::messages {
namespace {

// Joins the pieces of a message with nothing in between.
template <typename... Pieces>
std::string Join(const Pieces&... pieces) {
  // The fold converts each piece to a string_view and appends the pieces left to right, so
  // literals, std::string temporaries and views mix freely; Join("a", kCrLf, "b") yields "a\r\nb".
  std::string text;
  (text.append(std::string_view(pieces)), ...);
  return text;
}

// The shared head of NotFound and Found ends inside the opening quote of the search text, so each
// caller must close the quote itself.
std::string FileAndSearchText(std::string_view path, std::string_view searchText) {
  return Join("ファイル ", path, " に", kCrLf, "検索文字列 \"", searchText);
}

}  // namespace

std::string OpenFailure(std::string_view path) {
  return Join("ファイル ", path, " を開くことが出来ませんでした。", kCrLf,
              "ファイルが存在しなかったり、ファイルが開かれている可能性があります。");
}

std::string NotFound(std::string_view path, std::string_view searchText) {
  return Join(FileAndSearchText(path, searchText), "\" は存在しません。");
}

// The count is written with std::to_string in ASCII digits, so 2 reads "2", unlike the full-width
// positions of the practice report.
std::string Found(std::string_view path, std::string_view searchText, std::int64_t count) {
  return Join(FileAndSearchText(path, searchText), "\" を", std::to_string(count), "個、発見しました。");
}

std::string ReplaceSuccess(std::string_view sourcePath, std::string_view searchText, std::string_view replacementText,
                           std::int64_t count, std::string_view outputPath) {
  return Join("ファイル ", sourcePath, " より", kCrLf, "文字列 \"", searchText, "\" を \"", replacementText, "\" に、",
              std::to_string(count), "個置換しました!!", kCrLf, kCrLf, "結果を ", outputPath, " に出力しました。");
}

// The limit appears twice, once as the cause and once as the rule, so it is formatted only once.
std::string TooManyHits(std::string_view sourcePath, std::string_view searchText, std::int64_t limit) {
  const std::string max = std::to_string(limit);
  return Join("ファイル ", sourcePath, " には", kCrLf, "検索文字列 \"", searchText, "\" が ", max,
              " 個を超えて存在するため、置換しませんでした。", kCrLf, kCrLf, "一度に置換できるのは ", max,
              " 個までです。出力ファイルは作成も変更もしていません。");
}

std::string CannotWrite(std::string_view outputPath) {
  return Join("結果をファイル ", outputPath, " に書き込むことが出来ませんでした。", kCrLf,
              "フォルダが存在しなかったり、書き込みが禁止されていたり、ファイルが開かれていたり、", kCrLf,
              "元のファイルと同じファイルである可能性があります。");
}

std::string SourceChanged(std::string_view sourcePath) {
  return Join("ファイル ", sourcePath, " が置換の途中で変更されたため、置換しませんでした。", kCrLf,
              "出力ファイルは作成も変更もしていません。");
}

namespace {

// How a refusal names its text and what it left undone.
struct RefusalWords {
  std::string_view label;
  std::string_view notDone;
};

// The count search and the replace search share a label and differ only in what the sentence says
// was left undone.
RefusalWords WordsFor(RefusedText which) {
  switch (which) {
    case RefusedText::kCountSearch:
      return {"検索文字列", "検索しませんでした。"};
    case RefusedText::kReplaceSearch:
      return {"検索文字列", "置換しませんでした。出力ファイルは作成も変更もしていません。"};
    case RefusedText::kReplacement:
      return {"置換文字列", "置換しませんでした。出力ファイルは作成も変更もしていません。"};
    case RefusedText::kPracticeHead:
      return {"書き込む文字列", "書き込みませんでした。ファイルは変更していません。"};
  }
  return {"文字列", "何もしませんでした。"};  // not reached: every value is listed
}

}  // namespace

std::string TextOutsideCodePage(RefusedText which, std::string_view text, const codepage::Unheld& unheld) {
  const RefusalWords words = WordsFor(which);
  // The character as it stands in the text and its code point; bytes that
  // are no character, and a lone surrogate, show as the replacement character.
  const bool character = unheld.codePoint != codepage::kNoCodePoint;
  const bool surrogate = unheld.codePoint >= 0xD800 && unheld.codePoint <= 0xDFFF;
  const std::string_view shown =
      character && !surrogate ? text.substr(unheld.offset, unheld.length) : std::string_view("\xEF\xBF\xBD");
  char number[32];
  // A code point prints as at least four hex digits, so 0x1F600 gives "U+1F600". Bytes that form
  // no character show only the first byte at the offset. The 32-byte buffer holds either form.
  if (character) {
    std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(unheld.codePoint));
  } else {
    std::snprintf(number, sizeof number, "バイト 0x%02X",
                  static_cast<unsigned>(static_cast<unsigned char>(text[unheld.offset])));
  }
  // The whole text is quoted first, then the offending character, then its number, so a user can
  // find the character within a long text.
  return Join(words.label, " \"", text, "\" の文字 \"", shown, "\" (", std::string_view(number), ") は", kCrLf,
              "コードページ 932 で表せないため、", words.notDone, kCrLf, kCrLf,
              "ファイルの内容はコードページ 932 の文字として扱われます。");
}

std::string NoConverter() {
  return Join("コードページ 932 の文字コード変換を読み込むことが出来ませんでした。", kCrLf,
              "開いているファイルが多すぎたり、システムの変換モジュールが無い可能性があります。");
}

std::string ForeignSampleFolder(std::string_view folder) {
  return Join("フォルダ ", folder, " は自分以外のユーザーが所有しているか書き込めるため、", kCrLf,
              "サンプルファイルの置き場所として使用できません。ファイルは作成も変更もしていません。");
}

std::string UnsafeSampleFile(std::string_view path) {
  return Join("ファイル ", path, " はシンボリックリンクか通常のファイルではないため、", kCrLf,
              "使用できません。ファイルは作成も変更もしていません。");
}

std::string OutputIncomplete(std::string_view outputPath) {
  return Join("結果をファイル ", outputPath, " に書き込む途中で失敗しました。", kCrLf,
              "出力ファイルの内容は不完全になっている可能性があります。");
}

namespace {

// A count in full-width digits, as the report writes its byte positions.
std::string FullWidth(std::size_t n) {
  // Each ASCII digit from std::to_string indexes the table through digit - '0', so 3 becomes "３".
  // Every entry is a multibyte UTF-8 string, which is why they are views and not chars.
  static constexpr std::string_view kDigits[] = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
  std::string text;
  for (const char digit : std::to_string(n)) text += kDigits[digit - '0'];
  return text;
}

}  // namespace

std::string QuotedHead(std::string_view text, std::uint64_t omittedBytes) {
  // With no omitted bytes the text comes back unchanged and no mark is added.
  if (omittedBytes == 0) return std::string(text);
  return Join(text, "…（以下 ", std::to_string(omittedBytes), " バイト省略）");
}

std::string PracticeReport(std::string_view path, std::string_view practiceText, std::string_view readBack,
                           PracticeHead head) {
  // A zero character would end or hide the rest of a line: it shows as "#".
  auto shown = [](std::string_view text) {
    // The lambda works on a copy, so the caller's bytes stay untouched, and it replaces each NUL
    // in that copy.
    std::string s(text);
    for (char& c : s) {
      if (c == '\0') c = '#';
    }
    return s;
  };
  // Only line (1) depends on head: kPracticeHead "012" has 3 bytes, which shows as "３". Lines (2)
  // and (3) are fixed text and do not follow head.
  return Join("ファイル ", path, " に", kCrLf, "文字列①を出力し､そして文字列②に置換しました。", kCrLf, kCrLf,
              "文字列①：", shown(practiceText), kCrLf, "文字列②：", shown(readBack), kCrLf, kCrLf, "[置換内容]", kCrLf,
              "(1)先頭１バイト目から", FullWidth(head.bytes), "バイト目までを CopyMemory API関数で \"", head.text,
              "\" に置換", kCrLf,
              "(2)\"FGHIJK\"を lStrStr API関数で検索し、FillMemory API関数で小文字に置換", kCrLf,
              "(3)14バイト目から18バイト目までを lstrncpy API関数で \"@\" に置換", kCrLf, kCrLf,
              "[備考]文字列② の # は NULL 文字です。", kCrLf, "        ",
              "(1)と(3)のAPI関数を使用すると、置換文字列終端のNULLも含まれてしまいます。");
}

std::string ReadBackFailure(std::string_view path) {
  return Join("メモリマップドファイルとしての文字列出力は成功しましたが、", kCrLf, "ファイル ", path,
              " を開くことが出来ませんでした。", kCrLf, kCrLf, "不思議です。");
}

std::string NotSaved(std::string_view path) {
  return Join("ファイル ", path, " を保存することが出来ませんでした。", kCrLf,
              "ディスクの空きが無かったり、ディスクに異常がある可能性があります。");
}

namespace {

// The refusal of a command's texts: the first of them that the code page
// cannot hold is named, with its first such character. The engine refused
// for one of them, so one is found unless the converter fails this time.
Message Refusal(std::initializer_list<std::pair<RefusedText, std::string_view>> texts) {
  // The list order decides which text is named: a replace lists its search text before its
  // replacement. If ToAnsi returns false, the conversion itself failed, so the loop stops and the
  // message reports the missing converter instead.
  codepage::AnsiCodePage converter;
  for (const auto& [which, text] : texts) {
    std::optional<codepage::Unheld> unheld;
    if (!converter.ToAnsi(text, &unheld)) break;
    if (unheld) return {TextOutsideCodePage(which, text, *unheld), Kind::kWarning, Outcome::kTrouble};
  }
  return {NoConverter(), Kind::kWarning, Outcome::kTrouble};
}

// A failure to open, or to convert before opening.
Message OpenOutcome(std::string_view path, FailureReason failure) {
  // kNoConverter means conversion failed before any file was opened. Every other reason is
  // reported as a failure to open the path.
  if (failure == FailureReason::kNoConverter) return {NoConverter(), Kind::kWarning, Outcome::kTrouble};
  return {OpenFailure(path), Kind::kWarning, Outcome::kTrouble};
}

}  // namespace

Message CountOutcome(std::string_view path, std::string_view searchText, std::int64_t result,
                     FailureReason failure) {
  // The refusal is tested first, then the failure to open, then the not-found case. Any other
  // value is taken as the count, so 2 gives Found with Outcome::kDone.
  if (result == kTextOutsideCodePage) return Refusal({{RefusedText::kCountSearch, searchText}});
  if (result == kCannotOpen) return OpenOutcome(path, failure);
  if (result == kNotFound) return {NotFound(path, searchText), Kind::kWarning, Outcome::kNotFound};
  return {Found(path, searchText, result), Kind::kWarning, Outcome::kDone};
}

Message ReplaceOutcome(std::string_view sourcePath, std::string_view outputPath, std::string_view searchText,
                       std::string_view replacementText, std::int64_t result, FailureReason failure) {
  // A positive result is the number replaced. Because it is tested first, every later branch
  // handles a result of zero or less.
  if (result > 0) {
    return {ReplaceSuccess(sourcePath, searchText, replacementText, result, outputPath), Kind::kInformation,
            Outcome::kDone};
  }
  if (result == kTextOutsideCodePage) {
    return Refusal({{RefusedText::kReplaceSearch, searchText}, {RefusedText::kReplacement, replacementText}});
  }
  if (result == kNotFound) return {NotFound(sourcePath, searchText), Kind::kWarning, Outcome::kNotFound};
  if (result == kTooManyHits) {
    return {TooManyHits(sourcePath, searchText, kMaxReplaceHits), Kind::kWarning, Outcome::kRefused};
  }
  // kOutputIncomplete means the rewrite in place failed after it began. Any other reason means the
  // output could not be written at all.
  if (result == kCannotWrite) {
    const std::string text =
        failure == FailureReason::kOutputIncomplete ? OutputIncomplete(outputPath) : CannotWrite(outputPath);
    return {text, Kind::kWarning, Outcome::kTrouble};
  }
  // A changed source is tested before the open failure, since both arrive with the same
  // fall-through result.
  if (failure == FailureReason::kSourceChanged) return {SourceChanged(sourcePath), Kind::kWarning, Outcome::kTrouble};
  return OpenOutcome(sourcePath, failure);
}

Message PracticeOutcome(std::string_view path, std::int64_t result, FailureReason failure,
                        const PracticeReadBack* readBack, PracticeHead head) {
  // The refusal names the head text, because that is the only text the practice converts.
  if (result == kTextOutsideCodePage) return Refusal({{RefusedText::kPracticeHead, head.text}});
  // For any other result that is not done, kNotSaved gives the save message and every other reason
  // goes to OpenOutcome.
  if (result != kPracticeDone) {
    if (failure == FailureReason::kNotSaved) return {NotSaved(path), Kind::kWarning, Outcome::kTrouble};
    return OpenOutcome(path, failure);
  }
  // A null readBack means the edits succeeded but the file could not be opened again to read them
  // back.
  if (!readBack) return {ReadBackFailure(path), Kind::kWarning, Outcome::kTrouble};
  return {PracticeReport(path, readBack->practiceText, readBack->readBack, head), Kind::kWarning, Outcome::kDone};
}

}  // namespace quillbrook::messages
