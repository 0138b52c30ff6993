// Count and replace in the encodings a caller may choose: UTF-8, UTF-16LE,
// UTF-16BE, and kAuto, where a byte-order mark chooses, else UTF-8 for a
// text that is UTF-8 beyond ASCII up to its first zero byte, else code page
// 932. Every file and every output below was made by Python's
// codecs (encodings_test_rows.py prints the table), so the engine's own
// conversion is checked against another's, byte for byte: the mark kept,
// occurrences only where a character begins (never at an odd UTF-16 offset),
// the text ending at its first zero character, zeros behind it.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>

#include "engine/ClsMemFile.h"
#include "engine/result_codes.h"
#include "engine/text_encoding.h"
#include "support/engine_fixture.h"
#include "support/test_support.h"

namespace {

using namespace std::string_literals;
namespace qbt = quillbrook::testing;
using quillbrook::TextEncoding;
using qbt::EngineTest;
using qbt::ScanMode;
using E = TextEncoding;

// "EF BB BF" -> the three bytes.
std::string Bytes(const std::string& hex) {
  // Builds the bytes one hex pair at a time, so the result has one byte per pair; an empty string
  // gives an empty result.
  std::string bytes;
  // The step of 3 assumes each pair is followed by exactly one separator. The bound i + 1 < size
  // makes sure two digits remain, so a trailing lone digit is dropped. For example, "E3 81" (five
  // characters) reads "E3" at i = 0 and "81" at i = 3, then stops at i = 6. std::stoi reads the
  // pair in base 16 and throws on a non-hex pair. The cast keeps the value as one byte even above
  // 0x7F.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 3) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// One row of the parameter table: a source file given as hex, a search and replacement text, and
// the result each engine call must return, plus the exact bytes the output file must hold.
struct EncodingCase {
  // Used in test names and failure messages, so it must be unique and use only letters, digits and
  // underscores.
  const char* name;
  // Passed to SetTextEncoding before both calls, so the count and the replace read the source the
  // same way.
  TextEncoding encoding;
  std::string source;  // hex
  // Given to the engine as UTF-8 whatever the file's encoding. The engine must convert it to the
  // encoding it reads the file in before searching.
  std::string from;    // UTF-8, as the caller gives it
  std::string to;
  // Expected return of GetHitCount for from; negative values are the engine's result codes.
  std::int64_t count;     // GetHitCount
  // Expected return of ReplaceTextInFile; it can differ from count when only the replacement text
  // is refused, as in AutoWithoutMarkReplacementCannotHold.
  std::int64_t replaced;  // ReplaceTextInFile
  // Compared only when replaced is positive; otherwise the test requires that no output file
  // exists, so this stays empty.
  std::string output;     // hex; none unless replaced > 0
};

// Each row runs once per scan mode in qbt::kScanModes (see the instantiation below). For example,
// Utf16LeOnlyOddOffsets expects 0 and 0, so the test takes the no-output branch and checks that
// output.txt was never made.
const EncodingCase kEncodingCases[] = {
    {"AutoUtf8Mark", E::kAuto,
     "EF BB BF E5 90 BE E8 BC A9 E3 81 AF E7 8C AB E3 81 A7 E3 81 82 E3 82 8B E3 80 82 E5 90 8D E5 89 8D E3 81 AF E3 81 BE E3 81 A0 E7 84 A1 E3 81 84 E3 80 82 E5 90 BE E8 BC A9 E3 81 AF E7 8C AB E3 81 A7 E3 81 82 E3 82 8B E3 80 82 E5 90 8D E5 89 8D E3 81 AF E3 81 BE E3 81 A0 E7 84 A1 E3 81 84 E3 80 82 E5 90 BE E8 BC A9 E3 81 AF E7 8C AB E3 81 A7 E3 81 82 E3 82 8B E3 80 82 E5 90 8D E5 89 8D E3 81 AF E3 81 BE E3 81 A0 E7 84 A1 E3 81 84 E3 80 82 E5 90 BE E8 BC A9 E3 81 AF E7 8C AB E3 81 A7 E3 81 82 E3 82 8B E3 80 82 E5 90 8D E5 89 8D E3 81 AF E3 81 BE E3 81 A0 E7 84 A1 E3 81 84 E3 80 82 E5 90 BE E8 BC A9",
     "吾輩"s, "我が輩"s, 5, 5,
     "EF BB BF E6 88 91 E3 81 8C E8 BC A9 E3 81 AF E7 8C AB E3 81 A7 E3 81 82 E3 82 8B E3 80 82 E5 90 8D E5 89 8D E3 81 AF E3 81 BE E3 81 A0 E7 84 A1 E3 81 84 E3 80 82 E6 88 91 E3 81 8C E8 BC A9 E3 81 AF E7 8C AB E3 81 A7 E3 81 82 E3 82 8B E3 80 82 E5 90 8D E5 89 8D E3 81 AF E3 81 BE E3 81 A0 E7 84 A1 E3 81 84 E3 80 82 E6 88 91 E3 81 8C E8 BC A9 E3 81 AF E7 8C AB E3 81 A7 E3 81 82 E3 82 8B E3 80 82 E5 90 8D E5 89 8D E3 81 AF E3 81 BE E3 81 A0 E7 84 A1 E3 81 84 E3 80 82 E6 88 91 E3 81 8C E8 BC A9 E3 81 AF E7 8C AB E3 81 A7 E3 81 82 E3 82 8B E3 80 82 E5 90 8D E5 89 8D E3 81 AF E3 81 BE E3 81 A0 E7 84 A1 E3 81 84 E3 80 82 E6 88 91 E3 81 8C E8 BC A9"},
    {"AutoUtf16LeMark", E::kAuto,
     "FF FE 3E 54 29 8F 6F 30 2B 73 67 30 42 30 8B 30 02 30 0D 54 4D 52 6F 30 7E 30 60 30 21 71 44 30 02 30 3E 54 29 8F 6F 30 2B 73 67 30 42 30 8B 30 02 30 0D 54 4D 52 6F 30 7E 30 60 30 21 71 44 30 02 30 3E 54 29 8F 6F 30 2B 73 67 30 42 30 8B 30 02 30 0D 54 4D 52 6F 30 7E 30 60 30 21 71 44 30 02 30 3E 54 29 8F 6F 30 2B 73 67 30 42 30 8B 30 02 30 0D 54 4D 52 6F 30 7E 30 60 30 21 71 44 30 02 30 3E 54 29 8F",
     "吾輩"s, "我が輩"s, 5, 5,
     "FF FE 11 62 4C 30 29 8F 6F 30 2B 73 67 30 42 30 8B 30 02 30 0D 54 4D 52 6F 30 7E 30 60 30 21 71 44 30 02 30 11 62 4C 30 29 8F 6F 30 2B 73 67 30 42 30 8B 30 02 30 0D 54 4D 52 6F 30 7E 30 60 30 21 71 44 30 02 30 11 62 4C 30 29 8F 6F 30 2B 73 67 30 42 30 8B 30 02 30 0D 54 4D 52 6F 30 7E 30 60 30 21 71 44 30 02 30 11 62 4C 30 29 8F 6F 30 2B 73 67 30 42 30 8B 30 02 30 0D 54 4D 52 6F 30 7E 30 60 30 21 71 44 30 02 30 11 62 4C 30 29 8F"},
    {"AutoUtf16BeMark", E::kAuto,
     "FE FF 54 3E 8F 29 30 6F 73 2B 30 67 30 42 30 8B 30 02 54 0D 52 4D 30 6F 30 7E 30 60 71 21 30 44 30 02 54 3E 8F 29 30 6F 73 2B 30 67 30 42 30 8B 30 02 54 0D 52 4D 30 6F 30 7E 30 60 71 21 30 44 30 02 54 3E 8F 29 30 6F 73 2B 30 67 30 42 30 8B 30 02 54 0D 52 4D 30 6F 30 7E 30 60 71 21 30 44 30 02 54 3E 8F 29 30 6F 73 2B 30 67 30 42 30 8B 30 02 54 0D 52 4D 30 6F 30 7E 30 60 71 21 30 44 30 02 54 3E 8F 29",
     "吾輩"s, "我が輩"s, 5, 5,
     "FE FF 62 11 30 4C 8F 29 30 6F 73 2B 30 67 30 42 30 8B 30 02 54 0D 52 4D 30 6F 30 7E 30 60 71 21 30 44 30 02 62 11 30 4C 8F 29 30 6F 73 2B 30 67 30 42 30 8B 30 02 54 0D 52 4D 30 6F 30 7E 30 60 71 21 30 44 30 02 62 11 30 4C 8F 29 30 6F 73 2B 30 67 30 42 30 8B 30 02 54 0D 52 4D 30 6F 30 7E 30 60 71 21 30 44 30 02 62 11 30 4C 8F 29 30 6F 73 2B 30 67 30 42 30 8B 30 02 54 0D 52 4D 30 6F 30 7E 30 60 71 21 30 44 30 02 62 11 30 4C 8F 29"},
    {"AutoWithoutMarkIsCodePage932", E::kAuto,
     "8C E1 94 79 82 CD 94 4C 82 C5 82 A0 82 E9 81 42 96 BC 91 4F 82 CD 82 DC 82 BE 96 B3 82 A2 81 42 8C E1 94 79 82 CD 94 4C 82 C5 82 A0 82 E9 81 42 96 BC 91 4F 82 CD 82 DC 82 BE 96 B3 82 A2 81 42 8C E1 94 79 82 CD 94 4C 82 C5 82 A0 82 E9 81 42 96 BC 91 4F 82 CD 82 DC 82 BE 96 B3 82 A2 81 42 8C E1 94 79 82 CD 94 4C 82 C5 82 A0 82 E9 81 42 96 BC 91 4F 82 CD 82 DC 82 BE 96 B3 82 A2 81 42 8C E1 94 79",
     "吾輩"s, "我が輩"s, 5, 5,
     "89 E4 82 AA 94 79 82 CD 94 4C 82 C5 82 A0 82 E9 81 42 96 BC 91 4F 82 CD 82 DC 82 BE 96 B3 82 A2 81 42 89 E4 82 AA 94 79 82 CD 94 4C 82 C5 82 A0 82 E9 81 42 96 BC 91 4F 82 CD 82 DC 82 BE 96 B3 82 A2 81 42 89 E4 82 AA 94 79 82 CD 94 4C 82 C5 82 A0 82 E9 81 42 96 BC 91 4F 82 CD 82 DC 82 BE 96 B3 82 A2 81 42 89 E4 82 AA 94 79 82 CD 94 4C 82 C5 82 A0 82 E9 81 42 96 BC 91 4F 82 CD 82 DC 82 BE 96 B3 82 A2 81 42 89 E4 82 AA 94 79"},
    {"AutoUtf8WithoutMark", E::kAuto,
     "E5 90 BE E8 BC A9 E3 81 AF E7 8C AB E3 81 A7 E3 81 82 E3 82 8B E3 80 82 E5 90 8D E5 89 8D E3 81 AF E3 81 BE E3 81 A0 E7 84 A1 E3 81 84 E3 80 82 E5 90 BE E8 BC A9 E3 81 AF E7 8C AB E3 81 A7 E3 81 82 E3 82 8B E3 80 82 E5 90 8D E5 89 8D E3 81 AF E3 81 BE E3 81 A0 E7 84 A1 E3 81 84 E3 80 82 E5 90 BE E8 BC A9 E3 81 AF E7 8C AB E3 81 A7 E3 81 82 E3 82 8B E3 80 82 E5 90 8D E5 89 8D E3 81 AF E3 81 BE E3 81 A0 E7 84 A1 E3 81 84 E3 80 82 E5 90 BE E8 BC A9 E3 81 AF E7 8C AB E3 81 A7 E3 81 82 E3 82 8B E3 80 82 E5 90 8D E5 89 8D E3 81 AF E3 81 BE E3 81 A0 E7 84 A1 E3 81 84 E3 80 82 E5 90 BE E8 BC A9",
     "吾輩"s, "我が輩"s, 5, 5,
     "E6 88 91 E3 81 8C E8 BC A9 E3 81 AF E7 8C AB E3 81 A7 E3 81 82 E3 82 8B E3 80 82 E5 90 8D E5 89 8D E3 81 AF E3 81 BE E3 81 A0 E7 84 A1 E3 81 84 E3 80 82 E6 88 91 E3 81 8C E8 BC A9 E3 81 AF E7 8C AB E3 81 A7 E3 81 82 E3 82 8B E3 80 82 E5 90 8D E5 89 8D E3 81 AF E3 81 BE E3 81 A0 E7 84 A1 E3 81 84 E3 80 82 E6 88 91 E3 81 8C E8 BC A9 E3 81 AF E7 8C AB E3 81 A7 E3 81 82 E3 82 8B E3 80 82 E5 90 8D E5 89 8D E3 81 AF E3 81 BE E3 81 A0 E7 84 A1 E3 81 84 E3 80 82 E6 88 91 E3 81 8C E8 BC A9 E3 81 AF E7 8C AB E3 81 A7 E3 81 82 E3 82 8B E3 80 82 E5 90 8D E5 89 8D E3 81 AF E3 81 BE E3 81 A0 E7 84 A1 E3 81 84 E3 80 82 E6 88 91 E3 81 8C E8 BC A9"},
    {"Utf8", E::kUtf8,
     "E5 90 BE E8 BC A9 E3 81 AF E7 8C AB E3 81 A7 E3 81 82 E3 82 8B E3 80 82 E5 90 8D E5 89 8D E3 81 AF E3 81 BE E3 81 A0 E7 84 A1 E3 81 84 E3 80 82 E5 90 BE E8 BC A9 E3 81 AF E7 8C AB E3 81 A7 E3 81 82 E3 82 8B E3 80 82 E5 90 8D E5 89 8D E3 81 AF E3 81 BE E3 81 A0 E7 84 A1 E3 81 84 E3 80 82 E5 90 BE E8 BC A9 E3 81 AF E7 8C AB E3 81 A7 E3 81 82 E3 82 8B E3 80 82 E5 90 8D E5 89 8D E3 81 AF E3 81 BE E3 81 A0 E7 84 A1 E3 81 84 E3 80 82 E5 90 BE E8 BC A9 E3 81 AF E7 8C AB E3 81 A7 E3 81 82 E3 82 8B E3 80 82 E5 90 8D E5 89 8D E3 81 AF E3 81 BE E3 81 A0 E7 84 A1 E3 81 84 E3 80 82 E5 90 BE E8 BC A9",
     "吾輩"s, "我が輩"s, 5, 5,
     "E6 88 91 E3 81 8C E8 BC A9 E3 81 AF E7 8C AB E3 81 A7 E3 81 82 E3 82 8B E3 80 82 E5 90 8D E5 89 8D E3 81 AF E3 81 BE E3 81 A0 E7 84 A1 E3 81 84 E3 80 82 E6 88 91 E3 81 8C E8 BC A9 E3 81 AF E7 8C AB E3 81 A7 E3 81 82 E3 82 8B E3 80 82 E5 90 8D E5 89 8D E3 81 AF E3 81 BE E3 81 A0 E7 84 A1 E3 81 84 E3 80 82 E6 88 91 E3 81 8C E8 BC A9 E3 81 AF E7 8C AB E3 81 A7 E3 81 82 E3 82 8B E3 80 82 E5 90 8D E5 89 8D E3 81 AF E3 81 BE E3 81 A0 E7 84 A1 E3 81 84 E3 80 82 E6 88 91 E3 81 8C E8 BC A9 E3 81 AF E7 8C AB E3 81 A7 E3 81 82 E3 82 8B E3 80 82 E5 90 8D E5 89 8D E3 81 AF E3 81 BE E3 81 A0 E7 84 A1 E3 81 84 E3 80 82 E6 88 91 E3 81 8C E8 BC A9"},
    {"Utf16Le", E::kUtf16Le,
     "3E 54 29 8F 6F 30 2B 73 67 30 42 30 8B 30 02 30 0D 54 4D 52 6F 30 7E 30 60 30 21 71 44 30 02 30 3E 54 29 8F 6F 30 2B 73 67 30 42 30 8B 30 02 30 0D 54 4D 52 6F 30 7E 30 60 30 21 71 44 30 02 30 3E 54 29 8F 6F 30 2B 73 67 30 42 30 8B 30 02 30 0D 54 4D 52 6F 30 7E 30 60 30 21 71 44 30 02 30 3E 54 29 8F 6F 30 2B 73 67 30 42 30 8B 30 02 30 0D 54 4D 52 6F 30 7E 30 60 30 21 71 44 30 02 30 3E 54 29 8F",
     "吾輩"s, "我が輩"s, 5, 5,
     "11 62 4C 30 29 8F 6F 30 2B 73 67 30 42 30 8B 30 02 30 0D 54 4D 52 6F 30 7E 30 60 30 21 71 44 30 02 30 11 62 4C 30 29 8F 6F 30 2B 73 67 30 42 30 8B 30 02 30 0D 54 4D 52 6F 30 7E 30 60 30 21 71 44 30 02 30 11 62 4C 30 29 8F 6F 30 2B 73 67 30 42 30 8B 30 02 30 0D 54 4D 52 6F 30 7E 30 60 30 21 71 44 30 02 30 11 62 4C 30 29 8F 6F 30 2B 73 67 30 42 30 8B 30 02 30 0D 54 4D 52 6F 30 7E 30 60 30 21 71 44 30 02 30 11 62 4C 30 29 8F"},
    {"Utf16Be", E::kUtf16Be,
     "54 3E 8F 29 30 6F 73 2B 30 67 30 42 30 8B 30 02 54 0D 52 4D 30 6F 30 7E 30 60 71 21 30 44 30 02 54 3E 8F 29 30 6F 73 2B 30 67 30 42 30 8B 30 02 54 0D 52 4D 30 6F 30 7E 30 60 71 21 30 44 30 02 54 3E 8F 29 30 6F 73 2B 30 67 30 42 30 8B 30 02 54 0D 52 4D 30 6F 30 7E 30 60 71 21 30 44 30 02 54 3E 8F 29 30 6F 73 2B 30 67 30 42 30 8B 30 02 54 0D 52 4D 30 6F 30 7E 30 60 71 21 30 44 30 02 54 3E 8F 29",
     "吾輩"s, "我が輩"s, 5, 5,
     "62 11 30 4C 8F 29 30 6F 73 2B 30 67 30 42 30 8B 30 02 54 0D 52 4D 30 6F 30 7E 30 60 71 21 30 44 30 02 62 11 30 4C 8F 29 30 6F 73 2B 30 67 30 42 30 8B 30 02 54 0D 52 4D 30 6F 30 7E 30 60 71 21 30 44 30 02 62 11 30 4C 8F 29 30 6F 73 2B 30 67 30 42 30 8B 30 02 54 0D 52 4D 30 6F 30 7E 30 60 71 21 30 44 30 02 62 11 30 4C 8F 29 30 6F 73 2B 30 67 30 42 30 8B 30 02 54 0D 52 4D 30 6F 30 7E 30 60 71 21 30 44 30 02 62 11 30 4C 8F 29"},
    {"Utf16LeChosenPassesItsMark", E::kUtf16Le,
     "FF FE 3E 54 29 8F 6F 30 2B 73 67 30 42 30 8B 30 02 30 0D 54 4D 52 6F 30 7E 30 60 30 21 71 44 30 02 30 3E 54 29 8F 6F 30 2B 73 67 30 42 30 8B 30 02 30 0D 54 4D 52 6F 30 7E 30 60 30 21 71 44 30 02 30 3E 54 29 8F 6F 30 2B 73 67 30 42 30 8B 30 02 30 0D 54 4D 52 6F 30 7E 30 60 30 21 71 44 30 02 30 3E 54 29 8F 6F 30 2B 73 67 30 42 30 8B 30 02 30 0D 54 4D 52 6F 30 7E 30 60 30 21 71 44 30 02 30 3E 54 29 8F",
     "吾輩"s, "我が輩"s, 5, 5,
     "FF FE 11 62 4C 30 29 8F 6F 30 2B 73 67 30 42 30 8B 30 02 30 0D 54 4D 52 6F 30 7E 30 60 30 21 71 44 30 02 30 11 62 4C 30 29 8F 6F 30 2B 73 67 30 42 30 8B 30 02 30 0D 54 4D 52 6F 30 7E 30 60 30 21 71 44 30 02 30 11 62 4C 30 29 8F 6F 30 2B 73 67 30 42 30 8B 30 02 30 0D 54 4D 52 6F 30 7E 30 60 30 21 71 44 30 02 30 11 62 4C 30 29 8F 6F 30 2B 73 67 30 42 30 8B 30 02 30 0D 54 4D 52 6F 30 7E 30 60 30 21 71 44 30 02 30 11 62 4C 30 29 8F"},
    {"Utf16LeSurrogatePairs", E::kUtf16Le,
     "3D D8 00 DE 2B 73 3D D8 00 DE",
     "😀"s, "犬"s, 2, 2,
     "AC 72 2B 73 AC 72"},
    {"Utf16LeAsciiZeroBytes", E::kUtf16Le,
     "FF FE 54 00 68 00 65 00 20 00 63 00 61 00 74 00 20 00 3E 54 29 8F 20 00 73 00 61 00 74 00 20 00 6F 00 6E 00 20 00 74 00 68 00 65 00 20 00 6D 00 61 00 74 00 2E 00 0D 00 0A 00 54 00 68 00 65 00 20 00 63 00 61 00 74 00 20 00 3E 54 29 8F 20 00 73 00 61 00 74 00 20 00 6F 00 6E 00 20 00 74 00 68 00 65 00 20 00 6D 00 61 00 74 00 2E 00 0D 00 0A 00 54 00 68 00 65 00 20 00 63 00 61 00 74 00 20 00 3E 54 29 8F 20 00 73 00 61 00 74 00 20 00 6F 00 6E 00 20 00 74 00 68 00 65 00 20 00 6D 00 61 00 74 00 2E 00 0D 00 0A 00 54 00 68 00 65 00 20 00 63 00 61 00 74 00 20 00 3E 54 29 8F 20 00 73 00 61 00 74 00 20 00 6F 00 6E 00 20 00 74 00 68 00 65 00 20 00 6D 00 61 00 74 00 2E 00 0D 00 0A 00",
     "吾輩"s, "我が輩"s, 4, 4,
     "FF FE 54 00 68 00 65 00 20 00 63 00 61 00 74 00 20 00 11 62 4C 30 29 8F 20 00 73 00 61 00 74 00 20 00 6F 00 6E 00 20 00 74 00 68 00 65 00 20 00 6D 00 61 00 74 00 2E 00 0D 00 0A 00 54 00 68 00 65 00 20 00 63 00 61 00 74 00 20 00 11 62 4C 30 29 8F 20 00 73 00 61 00 74 00 20 00 6F 00 6E 00 20 00 74 00 68 00 65 00 20 00 6D 00 61 00 74 00 2E 00 0D 00 0A 00 54 00 68 00 65 00 20 00 63 00 61 00 74 00 20 00 11 62 4C 30 29 8F 20 00 73 00 61 00 74 00 20 00 6F 00 6E 00 20 00 74 00 68 00 65 00 20 00 6D 00 61 00 74 00 2E 00 0D 00 0A 00 54 00 68 00 65 00 20 00 63 00 61 00 74 00 20 00 11 62 4C 30 29 8F 20 00 73 00 61 00 74 00 20 00 6F 00 6E 00 20 00 74 00 68 00 65 00 20 00 6D 00 61 00 74 00 2E 00 0D 00 0A 00"},
    {"Utf16BeAsciiPattern", E::kUtf16Be,
     "00 54 00 68 00 65 00 20 00 63 00 61 00 74 00 20 54 3E 8F 29 00 20 00 73 00 61 00 74 00 20 00 6F 00 6E 00 20 00 74 00 68 00 65 00 20 00 6D 00 61 00 74 00 2E 00 0D 00 0A 00 54 00 68 00 65 00 20 00 63 00 61 00 74 00 20 54 3E 8F 29 00 20 00 73 00 61 00 74 00 20 00 6F 00 6E 00 20 00 74 00 68 00 65 00 20 00 6D 00 61 00 74 00 2E 00 0D 00 0A 00 54 00 68 00 65 00 20 00 63 00 61 00 74 00 20 54 3E 8F 29 00 20 00 73 00 61 00 74 00 20 00 6F 00 6E 00 20 00 74 00 68 00 65 00 20 00 6D 00 61 00 74 00 2E 00 0D 00 0A 00 54 00 68 00 65 00 20 00 63 00 61 00 74 00 20 54 3E 8F 29 00 20 00 73 00 61 00 74 00 20 00 6F 00 6E 00 20 00 74 00 68 00 65 00 20 00 6D 00 61 00 74 00 2E 00 0D 00 0A",
     "at"s, "og"s, 12, 12,
     "00 54 00 68 00 65 00 20 00 63 00 6F 00 67 00 20 54 3E 8F 29 00 20 00 73 00 6F 00 67 00 20 00 6F 00 6E 00 20 00 74 00 68 00 65 00 20 00 6D 00 6F 00 67 00 2E 00 0D 00 0A 00 54 00 68 00 65 00 20 00 63 00 6F 00 67 00 20 54 3E 8F 29 00 20 00 73 00 6F 00 67 00 20 00 6F 00 6E 00 20 00 74 00 68 00 65 00 20 00 6D 00 6F 00 67 00 2E 00 0D 00 0A 00 54 00 68 00 65 00 20 00 63 00 6F 00 67 00 20 54 3E 8F 29 00 20 00 73 00 6F 00 67 00 20 00 6F 00 6E 00 20 00 74 00 68 00 65 00 20 00 6D 00 6F 00 67 00 2E 00 0D 00 0A 00 54 00 68 00 65 00 20 00 63 00 6F 00 67 00 20 54 3E 8F 29 00 20 00 73 00 6F 00 67 00 20 00 6F 00 6E 00 20 00 74 00 68 00 65 00 20 00 6D 00 6F 00 67 00 2E 00 0D 00 0A"},
    {"Utf16BeNonOverlapping", E::kUtf16Be,
     "30 42 30 42 30 42",
     "ああ"s, "い"s, 1, 1,
     "30 44 30 42"},
    {"Utf8NonOverlapping", E::kUtf8,
     "E3 81 82 E3 81 82 E3 81 82",
     "ああ"s, "い"s, 1, 1,
     "E3 81 84 E3 81 82"},
    {"Utf8MarkIsNoPartOfAMatch", E::kAuto,
     "EF BB BF E7 8C AB EF BB BF E7 8C AB",
     "\uFEFF猫"s, "犬"s, 1, 1,
     "EF BB BF E7 8C AB E7 8A AC"},
    {"Utf16LeMarkIsNoPartOfAMatch", E::kUtf16Le,
     "FF FE 2B 73 FF FE 2B 73",
     "\uFEFF猫"s, "犬"s, 1, 1,
     "FF FE 2B 73 AC 72"},
    {"Utf16LeOddOffsetsNeverMatch", E::kUtf16Le,
     "41 42 30 43 42 30",
     "あ"s, "い"s, 1, 1,
     "41 42 30 43 44 30"},
    {"Utf16BeOddOffsetsNeverMatch", E::kUtf16Be,
     "41 30 42 43 30 42",
     "あ"s, "い"s, 1, 1,
     "41 30 42 43 30 44"},
    {"Utf16LeOnlyOddOffsets", E::kUtf16Le,
     "41 42 30 43",
     "あ"s, "い"s, 0, 0,
     ""},
    {"Utf16ZeroUnitEndsText", E::kUtf16Le,
     "2B 73 41 00 00 00 2B 73",
     "猫"s, "犬"s, 1, 1,
     "AC 72 41 00 00 00 00 00"},
    {"Utf16ZeroBytesAtOddOffsetAreText", E::kUtf16Le,
     "41 00 00 42 2B 73",
     "猫"s, "犬"s, 1, 1,
     "41 00 00 42 AC 72"},
    {"Utf8ZeroByteEndsText", E::kUtf8,
     "E7 8C AB 00 E7 8C AB",
     "猫"s, "犬"s, 1, 1,
     "E7 8A AC 00 00 00 00"},
    {"Utf16LoneLastByteKept", E::kUtf16Le,
     "2B 73 2B 73 41",
     "猫"s, "犬"s, 2, 2,
     "AC 72 AC 72 41"},
    {"Utf16ReplacementZeroCharacter", E::kUtf16Le,
     "2B 73",
     "猫"s, "X\0Y"s, 1, 1,
     "58 00 00 00 00 00"},
    {"Utf8AroundMalformedBytes", E::kUtf8,
     "E3 81 E7 8C AB FF E7 8C AB E7 8C AB A9",
     "猫"s, "犬"s, 3, 3,
     "E3 81 E7 8A AC FF E7 8A AC E7 8A AC A9"},
    {"CodePage932CannotHold", E::kCodePage932,
     "F0 9F 98 80",
     "😀"s, "犬"s, -4, -4,
     ""},
    {"AutoCodePage932CannotHold", E::kAuto,
     "94 4C",
     "😀"s, "犬"s, -4, -4,
     ""},
    {"AutoAsciiOnlyIsCodePage932", E::kAuto,
     "54 68 65 20 63 61 74 20 73 61 74 2E",
     "😀"s, "犬"s, -4, -4,
     ""},
    {"AutoAsciiThenZeroThenUtf8", E::kAuto,
     "78 00 F0 9F 98 80",
     "😀"s, "犬"s, -4, -4,
     ""},
    {"AutoCodePage932ThatBeginsAsUtf8", E::kAuto,
     "E3 81 82 A0",
     "あ"s, "い"s, 1, 1,
     "E3 81 82 A2"},
    {"AutoUtf8ZeroThenBrokenBytes", E::kAuto,
     "E7 8C AB 00 FF",
     "猫"s, "犬"s, 1, 1,
     "E7 8A AC 00 00"},
    {"AutoUtf8WithoutMarkHolds", E::kAuto,
     "78 F0 9F 98 80",
     "😀"s, "犬"s, 1, 1,
     "78 E7 8A AC"},
    {"AutoUtf8MarkHolds", E::kAuto,
     "EF BB BF 78 F0 9F 98 80",
     "😀"s, "犬"s, 1, 1,
     "EF BB BF 78 E7 8A AC"},
    {"AutoWithoutMarkReplacementCannotHold", E::kAuto,
     "94 4C",
     "猫"s, "😀"s, 1, -4,
     ""},
    {"Utf8Holds", E::kUtf8,
     "78 F0 9F 98 80",
     "😀"s, "犬"s, 1, 1,
     "78 E7 8A AC"},
};

// Found by argument-dependent lookup, so gtest prints only the case name in failure messages
// instead of dumping every field and its long hex strings.
void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }

// EngineTest supplies engine, dir, Write and the release and leftover checks. The parameter pairs
// one table row with one scan mode.
class Encodings : public EngineTest, public ::testing::WithParamInterface<std::tuple<EncodingCase, ScanMode>> {};

TEST_P(Encodings, CountAndReplaceAsTheCodecsDo) {
  // Binds references into the parameter tuple; no copy of the case and its long strings is made.
  const auto& [c, mode] = GetParam();
  // Named so that it lives to the end of the test body; every engine call below runs under this
  // mode.
  const qbt::ScanModeScope scanMode(mode);
  const std::string sourceBytes = Bytes(c.source);
  // Write returns the path it wrote to, which is used for both calls.
  const std::string source = Write("source.txt", sourceBytes);
  const std::string output = dir / "output.txt";
  // The encoding stays set on the engine, so it must be set before each call that depends on it.
  engine.SetTextEncoding(c.encoding);

  // The count runs first on the same file the replace then reads. This also checks that the count
  // left the file in a state the replace can open.
  EXPECT_EQ(engine.GetHitCount(source, c.from), c.count);
  EXPECT_EQ(engine.ReplaceTextInFile(source, output, c.from, c.to), c.replaced);
  // Both zero and negative results take the else branch: a refusal must not create the output, and
  // neither may a replace with nothing to replace.
  if (c.replaced > 0) {
    // A byte-for-byte comparison, so any byte-order mark, any unmatched bytes and any zero padding
    // must all match the expected hex.
    EXPECT_EQ(qbt::ReadBytes(output), Bytes(c.output));
  } else {
    // Covers refusals that happen after the count succeeded, such as a replacement text the chosen
    // encoding cannot hold.
    EXPECT_FALSE(qbt::Exists(output));
  }
  // The replace must write only to output; the source bytes must be identical to those written.
  EXPECT_EQ(qbt::ReadBytes(source), sourceBytes);
  // Checks that neither call left the source held open.
  ExpectReleased(source);
  ExpectNoLeftovers();
}

// The name generator joins the case name with qbt::ModeSuffix, giving each case and scan mode pair
// its own test name. Duplicate or invalid names would make gtest reject the suite.
INSTANTIATE_TEST_SUITE_P(Engine, Encodings,
                         ::testing::Combine(::testing::ValuesIn(kEncodingCases), ::testing::ValuesIn(qbt::kScanModes)),
                         [](const auto& info) {
                           // info.param is the tuple: element 0 is the case, element 1 is the scan
                           // mode.
                           return std::string(std::get<0>(info.param).name) + qbt::ModeSuffix(std::get<1>(info.param));
                         });

// A text the chosen encoding cannot hold is refused before any file is
// opened; with kAuto only the file's head can say which encoding applies, so
// a missing file is a file that cannot be opened.
TEST_F(EngineTest, TextsRefusedBeforeAFileIsOpenedWhereTheEncodingIsKnown) {
  // One refusal: the encoding set on the engine, a text, and the result every call must give.
  struct Row {
    TextEncoding encoding;
    std::string text;
    // Either kTextOutsideCodePage, when the text is refused before any open, or kCannotOpen, when
    // the text was accepted and the missing file then failed.
    std::int64_t result;
  };
  // The same four-byte character is refused only under code page 932. Under kAuto, UTF-8 and
  // UTF-16BE the text passes and the missing file decides the result. A lone \xFF, and \xE3\x81 (a
  // three-byte UTF-8 lead with only one continuation byte), are not valid UTF-8. \xC0\x80 is an
  // overlong form that UTF-8 forbids, and it is refused even under kAuto.
  const Row rows[] = {
      {E::kCodePage932, "\xF0\x9F\x98\x80", quillbrook::kTextOutsideCodePage},  // U+1F600
      {E::kAuto, "\xF0\x9F\x98\x80", quillbrook::kCannotOpen},
      {E::kUtf8, "\xF0\x9F\x98\x80", quillbrook::kCannotOpen},
      {E::kUtf16Be, "\xF0\x9F\x98\x80", quillbrook::kCannotOpen},
      {E::kUtf8, "\xFF", quillbrook::kTextOutsideCodePage},  // no UTF-8 at all
      {E::kUtf16Le, "\xE3\x81", quillbrook::kTextOutsideCodePage},
      {E::kAuto, "\xC0\x80", quillbrook::kTextOutsideCodePage},
  };
  // Never created, so any call that gets past its text check fails to open.
  const std::string missing = dir / "missing.txt";
  const std::string output = dir / "output.txt";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // Reset for each row, because the engine keeps the last encoding set.
    engine.SetTextEncoding(row.encoding);
    EXPECT_EQ(engine.GetHitCount(missing, row.text), row.result);
    // The text is checked as the search text here, and as the replacement text on the next line.
    EXPECT_EQ(engine.ReplaceTextInFile(missing, output, row.text, "x"), row.result);
    EXPECT_EQ(engine.ReplaceTextInFile(missing, output, "x", row.text), row.result);
    // No row may create output.txt, whether the refusal came from the text or from the open.
    EXPECT_FALSE(qbt::Exists(output));
  }
}

// A count may ask for a second count of its text in another encoding,
// made in the same view when the first finds nothing: from a file and from
// bytes in memory alike. A byte-order mark may choose its encoding; it is
// not made in the encoding the first count met the text in, nor where no
// encoding applies. Nothing is counted after a hit or a failure, and the
// second count's outcome leaves the call's result, failure and encoding
// alone.
TEST_F(EngineTest, CountsAMissAgainInTheEncodingAskedFor) {
  // Two occurrences of this text are what a successful count finds in each of the strings below.
  const std::string wagahai = "\xE5\x90\xBE\xE8\xBC\xA9";          // 吾輩 as UTF-8
  const std::string asUtf8 = wagahai + "\xE3\x81\xAF" + wagahai;   // 吾輩は吾輩
  // The same two-occurrence text in code page 932; the Cp932Bytes row finds 2 without a second
  // count.
  const std::string asCp932 = "\x8C\xE1\x94\x79\x82\xCD\x8C\xE1\x94\x79";
  // Begins with the UTF-16LE byte-order mark FF FE; the Utf16LeMarkChooses row depends on it.
  const std::string asUtf16Le = "\xFF\xFE\x3E\x54\x29\x8F\x6F\x30\x3E\x54\x29\x8F";
  // Begins with the UTF-16BE byte-order mark FE FF.
  const std::string asUtf16Be = "\xFE\xFF\x54\x3E\x8F\x29\x30\x6F\x54\x3E\x8F\x29";
  // The literal is split after \xFE because c is a hex digit: "\xFEc" would be read as one escape.
  // The s suffix keeps the embedded zero bytes, which a plain char pointer would cut off at the
  // first \0.
  const std::string catUtf16Le = "\xFF\xFE" "c\0a\0t\0 \0c\0a\0t\0"s;  // cat cat
  // An empty optional: no encoding is named for a second count, so only a byte-order mark can
  // supply one.
  const std::optional<TextEncoding> none;
  struct Row {
    const char* name;
    TextEncoding first;
    std::string bytes;  // empty: a missing file
    std::string text;
    // The encoding of the second count. It is used only when the first count finds nothing and no
    // mark chooses instead.
    std::optional<TextEncoding> second;
    // Allows a byte-order mark in the bytes to choose the second count's encoding. Compare
    // Utf16LeMarkChooses, which finds 2, with Utf16MarkUnheededUnlessAsked, which finds 0 on the
    // same bytes.
    bool markChooses;
    std::int64_t result;
    // Expected ifNone.hits: -1 in every row where counted is kAuto (no second count made),
    // otherwise the second count's own result.
    std::int64_t hits;
    // kAuto here means the second count was not made. Otherwise it names the encoding the second
    // count used.
    TextEncoding counted;  // kAuto: not made
    TextEncoding met;      // LastEncoding
  };
  // For example, Utf8Bytes: code page 932 misses (kNotFound), then the UTF-8 second count finds 2.
  // NeitherHoldsIt makes the second count, which finds 0. MissingFile fails to open, so no second
  // count runs.
  const Row rows[] = {
      {"Utf8Bytes", E::kCodePage932, asUtf8, wagahai, E::kUtf8, false, quillbrook::kNotFound, 2, E::kUtf8,
       E::kCodePage932},
      {"Cp932Bytes", E::kCodePage932, asCp932, wagahai, E::kUtf8, false, 2, -1, E::kAuto, E::kCodePage932},
      {"NeitherHoldsIt", E::kCodePage932, "plain text", wagahai, E::kUtf8, false, quillbrook::kNotFound, 0, E::kUtf8,
       E::kCodePage932},
      {"MissingFile", E::kCodePage932, "", wagahai, E::kUtf8, false, quillbrook::kCannotOpen, -1, E::kAuto, E::kAuto},
      {"Utf16LeMarkChooses", E::kCodePage932, asUtf16Le, wagahai, E::kUtf8, true, quillbrook::kNotFound, 2,
       E::kUtf16Le, E::kCodePage932},
      {"Utf16BeMarkChooses", E::kCodePage932, asUtf16Be, wagahai, E::kUtf8, true, quillbrook::kNotFound, 2,
       E::kUtf16Be, E::kCodePage932},
      {"Utf16MarkUnheededUnlessAsked", E::kCodePage932, asUtf16Le, wagahai, E::kUtf8, false, quillbrook::kNotFound,
       0, E::kUtf8, E::kCodePage932},
      {"Utf8MarkChooses", E::kCodePage932, "\xEF\xBB\xBF" + asUtf8, wagahai, none, true, quillbrook::kNotFound, 2,
       E::kUtf8, E::kCodePage932},
      // The code page 932 text of an ASCII text ends at the first zero byte.
      {"AsciiBehindAUtf16Mark", E::kCodePage932, catUtf16Le, "cat", none, true, quillbrook::kNotFound, 2, E::kUtf16Le,
       E::kCodePage932},
      {"NoEncodingWithoutAMark", E::kCodePage932, asUtf8, wagahai, none, true, quillbrook::kNotFound, -1, E::kAuto,
       E::kCodePage932},
      // kAuto read it as UTF-8 already: no second count to repeat the miss.
      {"AutoMetItAsUtf8", E::kAuto, "\xE3\x81\x82", wagahai, E::kUtf8, true, quillbrook::kNotFound, -1, E::kAuto,
       E::kUtf8},
      {"AutoMetTheMarksUtf16", E::kAuto, "\xFF\xFE\x42\x30", wagahai, E::kUtf8, true, quillbrook::kNotFound, -1,
       E::kAuto, E::kUtf16Le},
      // Not UTF-8 throughout (FF), so kAuto read code page 932; UTF-8 finds it.
      {"AutoMetCodePage932", E::kAuto, asUtf8 + "\xFF", wagahai, E::kUtf8, true, quillbrook::kNotFound, 2, E::kUtf8,
       E::kCodePage932},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    engine.SetTextEncoding(row.first);
    // The braces follow CountIfNone's member order. hits and counted start at 99 and kCodePage932
    // so that the checks below prove the count wrote them.
    quillbrook::ClsMemFile::CountIfNone ifNone{row.second, 99, row.markChooses, E::kCodePage932};  // reset by the count
    // An empty bytes field stands for a path that is never written.
    const std::string path = row.bytes.empty() ? dir / "missing.txt" : Write("source.txt", row.bytes);
    EXPECT_EQ(engine.GetHitCount(path, row.text, &ifNone), row.result);
    EXPECT_EQ(ifNone.hits, row.hits);
    EXPECT_EQ(ifNone.counted, row.counted);
    // Every row expects no failure reason, including the missing file and rows where the second
    // count ran.
    EXPECT_EQ(engine.LastFailure(), quillbrook::FailureReason::kNone);
    EXPECT_EQ(engine.LastEncoding(), row.met);
    // A missing file has no bytes to count in memory.
    if (row.bytes.empty()) continue;
    // Sets hits and counted back to non-result values so the in-memory count must write them
    // itself rather than pass on the file count's values.
    ifNone.hits = 99;
    ifNone.counted = E::kCodePage932;
    // Counting the same bytes from memory must give the same result, hits, second encoding and
    // LastEncoding as counting the file.
    EXPECT_EQ(engine.GetHitCountOf(row.bytes, row.text, &ifNone), row.result);
    EXPECT_EQ(ifNone.hits, row.hits);
    EXPECT_EQ(ifNone.counted, row.counted);
    EXPECT_EQ(engine.LastEncoding(), row.met);
    // Each row rewrites source.txt, so the file must not still be held from the file count.
    ExpectReleased(path);
  }
  // Not asked for: the call is the plain count.
  engine.SetTextEncoding(E::kCodePage932);
  // Without an ifNone pointer no second count exists, so a code page 932 read of UTF-8 text simply
  // misses.
  EXPECT_EQ(engine.GetHitCount(Write("source.txt", asUtf8), wagahai), quillbrook::kNotFound);
}

// LastEncoding tells what a count or a replace met the file's text in (what
// kAuto chose), and kAuto where no text was read.
TEST_F(EngineTest, LastEncodingIsWhatTheTextWasMetIn) {
  // One call setup: the encoding set on the engine, the file's bytes, a search text, and the
  // LastEncoding every call must report.
  struct Row {
    const char* name;
    TextEncoding set;
    std::string bytes;  // empty: a missing file
    std::string from;
    // The encoding the text was read in; kAuto when no text was read.
    TextEncoding met;
  };
  // AutoRefusedAfterTheRead reports code page 932 because kAuto had to read the head before it
  // could refuse the text. RefusedBeforeTheRead has the encoding fixed, refuses without reading,
  // and reports kAuto. ChosenUtf16Le reports the chosen encoding even for ASCII bytes.
  const Row rows[] = {
      {"AutoUtf8", E::kAuto, "\xE7\x8C\xAB", "x", E::kUtf8},
      {"AutoAscii", E::kAuto, "plain", "x", E::kCodePage932},
      {"AutoUtf16Be", E::kAuto, "\xFE\xFF\x00\x41", "x", E::kUtf16Be},
      {"AutoRefusedAfterTheRead", E::kAuto, "\x94\x4C", "\xF0\x9F\x98\x80", E::kCodePage932},
      {"AutoMissingFile", E::kAuto, "", "x", E::kAuto},
      {"ChosenUtf16Le", E::kUtf16Le, "plain", "x", E::kUtf16Le},
      {"RefusedBeforeTheRead", E::kCodePage932, "plain", "\xF0\x9F\x98\x80", E::kAuto},
  };
  // Made by the replace when it succeeds; no row checks it.
  const std::string output = dir / "output.txt";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    engine.SetTextEncoding(row.set);
    const std::string path = row.bytes.empty() ? dir / "missing.txt" : Write("source.txt", row.bytes);
    // The result is ignored on purpose: a miss, a hit or a refusal must all leave LastEncoding as
    // the row says.
    engine.GetHitCount(path, row.from);
    EXPECT_EQ(engine.LastEncoding(), row.met);
    // The replace must report the same encoding as the count of the same bytes.
    engine.ReplaceTextInFile(path, output, row.from, "y");
    EXPECT_EQ(engine.LastEncoding(), row.met);
    // A missing file has no bytes to count in memory.
    if (row.bytes.empty()) continue;
    // The in-memory count must choose an encoding the same way as a count of the file.
    engine.GetHitCountOf(row.bytes, row.from);
    EXPECT_EQ(engine.LastEncoding(), row.met);
  }
}

// The practice stays code page 932 whatever a count was set to.
TEST_F(EngineTest, PracticeStaysCodePage932) {
  // Plain ASCII, so the only non-ASCII bytes in the result come from the practice text.
  const std::string file = Write("practice.txt", "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  // Set only to show that Practice ignores it.
  engine.SetTextEncoding(E::kUtf16Le);
  // The text is given as UTF-8 and must be converted to code page 932, not to UTF-16LE as the
  // encoding set above would do.
  EXPECT_EQ(engine.Practice(file, "\xE7\x8C\xAB"), quillbrook::kPracticeDone);  // 猫: 94 4C in code page 932
  // The file starts with 94 4C, not with the 2B 73 that the Utf16ZeroUnitEndsText row pairs with
  // this character in UTF-16LE. The s suffix keeps the embedded zero bytes in the expected string.
  EXPECT_EQ(qbt::ReadBytes(file), "\x94\x4C\0DEfghijkLMN@@@@\0TUVWXYZ"s);
}

}  // namespace
