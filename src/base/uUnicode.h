// UTF-8 <-> UTF-16 conversion at the edge of Win32 and COM calls.
#pragma once
#include <string>
#include <string_view>

namespace mvn {

// Invalid input never throws: unpaired surrogates and malformed bytes are
// converted the way the platform's conversion functions do.
std::wstring Utf8ToWide(std::string_view AText);
std::string WideToUtf8(std::wstring_view AText);

// UTF-16 units stored as bytes (after their byte-order mark), little- or
// big-endian; an odd last byte is dropped.
std::wstring Utf16BytesToWide(std::string_view ABytes, bool ABigEndian);

// Converts bytes from the system ANSI code page; empty when nothing converts.
std::wstring AnsiToWide(std::string_view ABytes);

// Well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing
// above U+10FFFF). An empty string is valid.
bool IsValidUtf8(std::string_view ABytes);

// A text file's bytes as UTF-8: a UTF-8 or UTF-16 (LE/BE) byte-order mark
// decides, else the bytes are taken as UTF-8 when valid, else converted from
// the system ANSI code page (kept as they are when that yields nothing).
// Takes the bytes over, and never holds the file in more than two forms at
// once: a 16 MiB file must not cost many times its size inside Excel.
std::string TextFromFileBytes(std::string ABytes);

}  // namespace mvn
