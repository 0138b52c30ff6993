// Count and replace in the encodings a caller may choose: UTF-8, UTF-16LE,
// UTF-16BE, and kAuto, where a byte-order mark chooses (code page 932
// without one). Every file and every output below was made by Python's
// codecs (encodings_test_rows.py prints the table), so the engine's own
// conversion is checked against another's, byte for byte: the mark kept,
// occurrences only where a character begins (never at an odd UTF-16 offset),
// the text ending at its first zero character, zeros behind it.
#include <gtest/gtest.h>

#include <cstdint>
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
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 3) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

struct EncodingCase {
  const char* name;
  TextEncoding encoding;
  std::string source;  // hex
  std::string from;    // UTF-8, as the caller gives it
  std::string to;
  std::int64_t count;     // GetHitCount
  std::int64_t replaced;  // ReplaceTextInFile
  std::string output;     // hex; none unless replaced > 0
};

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
    {"AutoWithoutMarkCannotHold", E::kAuto,
     "78 F0 9F 98 80",
     "😀"s, "犬"s, -4, -4,
     ""},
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

void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }

class Encodings : public EngineTest, public ::testing::WithParamInterface<std::tuple<EncodingCase, ScanMode>> {};

TEST_P(Encodings, CountAndReplaceAsTheCodecsDo) {
  const auto& [c, mode] = GetParam();
  const qbt::ScanModeScope scanMode(mode);
  const std::string sourceBytes = Bytes(c.source);
  const std::string source = Write("source.txt", sourceBytes);
  const std::string output = dir / "output.txt";
  engine.SetTextEncoding(c.encoding);

  EXPECT_EQ(engine.GetHitCount(source, c.from), c.count);
  EXPECT_EQ(engine.ReplaceTextInFile(source, output, c.from, c.to), c.replaced);
  if (c.replaced > 0) {
    EXPECT_EQ(qbt::ReadBytes(output), Bytes(c.output));
  } else {
    EXPECT_FALSE(qbt::Exists(output));
  }
  EXPECT_EQ(qbt::ReadBytes(source), sourceBytes);
  ExpectReleased(source);
  ExpectNoLeftovers();
}

INSTANTIATE_TEST_SUITE_P(Engine, Encodings,
                         ::testing::Combine(::testing::ValuesIn(kEncodingCases), ::testing::ValuesIn(qbt::kScanModes)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + qbt::ModeSuffix(std::get<1>(info.param));
                         });

// A text the chosen encoding cannot hold is refused before any file is
// opened; with kAuto only the file's head can say which encoding applies, so
// a missing file is a file that cannot be opened.
TEST_F(EngineTest, TextsRefusedBeforeAFileIsOpenedWhereTheEncodingIsKnown) {
  struct Row {
    TextEncoding encoding;
    std::string text;
    std::int64_t result;
  };
  const Row rows[] = {
      {E::kCodePage932, "\xF0\x9F\x98\x80", quillbrook::kTextOutsideCodePage},  // U+1F600
      {E::kAuto, "\xF0\x9F\x98\x80", quillbrook::kCannotOpen},
      {E::kUtf8, "\xF0\x9F\x98\x80", quillbrook::kCannotOpen},
      {E::kUtf16Be, "\xF0\x9F\x98\x80", quillbrook::kCannotOpen},
      {E::kUtf8, "\xFF", quillbrook::kTextOutsideCodePage},  // no UTF-8 at all
      {E::kUtf16Le, "\xE3\x81", quillbrook::kTextOutsideCodePage},
      {E::kAuto, "\xC0\x80", quillbrook::kTextOutsideCodePage},
  };
  const std::string missing = dir / "missing.txt";
  const std::string output = dir / "output.txt";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    engine.SetTextEncoding(row.encoding);
    EXPECT_EQ(engine.GetHitCount(missing, row.text), row.result);
    EXPECT_EQ(engine.ReplaceTextInFile(missing, output, row.text, "x"), row.result);
    EXPECT_EQ(engine.ReplaceTextInFile(missing, output, "x", row.text), row.result);
    EXPECT_FALSE(qbt::Exists(output));
  }
}

// A count may ask for a second count of its text in another encoding,
// made in the same view when the first finds nothing: from a file and from
// bytes in memory alike. Nothing is counted after a hit or a failure, and
// the second count's outcome leaves the call's result and failure alone.
TEST_F(EngineTest, CountsAMissAgainInTheEncodingAskedFor) {
  const std::string wagahai = "\xE5\x90\xBE\xE8\xBC\xA9";          // 吾輩 as UTF-8
  const std::string asUtf8 = wagahai + "\xE3\x81\xAF" + wagahai;   // 吾輩は吾輩
  const std::string asCp932 = "\x8C\xE1\x94\x79\x82\xCD\x8C\xE1\x94\x79";
  struct Row {
    const char* name;
    std::string bytes;  // empty: a missing file
    std::int64_t result;
    std::int64_t second;
  };
  const Row rows[] = {
      {"Utf8Bytes", asUtf8, quillbrook::kNotFound, 2},
      {"Cp932Bytes", asCp932, 2, -1},
      {"NeitherHoldsIt", "plain text", quillbrook::kNotFound, 0},
      {"MissingFile", "", quillbrook::kCannotOpen, -1},
  };
  engine.SetTextEncoding(E::kCodePage932);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    quillbrook::ClsMemFile::CountIfNone ifNone{E::kUtf8, 99};  // the count resets it
    const std::string path = row.bytes.empty() ? dir / "missing.txt" : Write("source.txt", row.bytes);
    EXPECT_EQ(engine.GetHitCount(path, wagahai, &ifNone), row.result);
    EXPECT_EQ(ifNone.hits, row.second);
    EXPECT_EQ(engine.LastFailure(), quillbrook::FailureReason::kNone);
    if (row.bytes.empty()) continue;
    ifNone.hits = 99;
    EXPECT_EQ(engine.GetHitCountOf(row.bytes, wagahai, &ifNone), row.result);
    EXPECT_EQ(ifNone.hits, row.second);
    ExpectReleased(path);
  }
  // Not asked for: the call is the plain count.
  EXPECT_EQ(engine.GetHitCount(Write("source.txt", asUtf8), wagahai), quillbrook::kNotFound);
}

// The practice stays code page 932 whatever a count was set to.
TEST_F(EngineTest, PracticeStaysCodePage932) {
  const std::string file = Write("practice.txt", "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  engine.SetTextEncoding(E::kUtf16Le);
  EXPECT_EQ(engine.Practice(file, "\xE7\x8C\xAB"), quillbrook::kPracticeDone);  // 猫: 94 4C in code page 932
  EXPECT_EQ(qbt::ReadBytes(file), "\x94\x4C\0DEfghijkLMN@@@@\0TUVWXYZ"s);
}

}  // namespace
