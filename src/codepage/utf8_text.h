// The two ways ClassifyText (codepage.h) reads a text: a byte at a time with
// ASCII skipped in words, on every processor, and 32 bytes at a time with
// AVX2 where the processor has it. Tests run both on the same rows.
#pragma once

#include <cstddef>
#include <string_view>

#include "codepage/codepage.h"

// Defining it as 0 on the command line builds the portable way alone, as on
// other processors.
#ifndef QUILLBROOK_CODEPAGE_X86
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUILLBROOK_CODEPAGE_X86 1
#else
#define QUILLBROOK_CODEPAGE_X86 0
#endif
#endif

namespace quillbrook::codepage::detail {

// ClassifyText of `bytes` from `from`, a character boundary, a byte at a
// time; `beyondAscii` when a character beyond ASCII came before it.
Utf8Text ClassifyFrom(std::string_view bytes, std::size_t from, bool beyondAscii);

// Whether this processor (and its system) runs the AVX2 way.
bool Avx2Runs();

// ClassifyText with AVX2, which must run here: whole blocks of 32 bytes
// checked at once, the block that holds the first zero byte and the tail
// left to ClassifyFrom.
Utf8Text ClassifyAvx2(std::string_view bytes);

}  // namespace quillbrook::codepage::detail
