// The encodings a file's text may be counted and replaced in. The window and
// the practice work in code page 932 only; the command line may choose.
#pragma once

namespace quillbrook {

enum class TextEncoding {
  kCodePage932,  // Shift_JIS as Windows writes it: the default
  kUtf8,
  kUtf16Le,
  kUtf16Be,
  kAuto,  // a byte-order mark chooses UTF-8 or UTF-16; else UTF-8 beyond ASCII, else code page 932
};

}  // namespace quillbrook
