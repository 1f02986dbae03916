// A CSV mapping file in memory: ragged rows of UTF-8 text fields.
//
// The reader is forgiving on purpose: users make these files with Excel,
// Notepad and whatever else is at hand, so any bytes give a table. The
// separator is always "," and the quote always the double quote; quotes are
// special only at the start of a field.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mvn {

class TCsvData {
 public:
  TCsvData() = default;

  // Reads, decodes (DecodeBytesToUTF8) and parses a file. Raises
  // mvn::Exception when the file is missing or cannot be read (locked, larger
  // than kMaxReadFileBytes); the table is left as it was then.
  void LoadFromFile(const std::string& APath);
  // Replaces the whole content, header flag included, with the parse of
  // AText. Never fails on content.
  void LoadFromText(std::string_view AText);

  // 0-based; an empty text outside the table or past the end of a short row.
  std::string Cell(int32_t ARow, int32_t ACol) const;
  // Every field of row ARow, parsed once (empty outside the table): Cell
  // parses its row up to the column asked for, which for a whole row of
  // many fields would cost the square of their number.
  std::vector<std::string> RowFields(int32_t ARow) const;
  // How many fields row ARow has (0 outside the table).
  int32_t FieldCount(int32_t ARow) const;
  // The header text of column ACol (0-based) when the first row is a header
  // and holds a non-blank field there, else the generic "Column n" text.
  std::string ColumnDisplayName(int32_t ACol) const;
  // ColumnDisplayName of every column up to ColCount, the header row read
  // once: asked column by column, a row of many fields is parsed as many
  // times.
  std::vector<std::string> ColumnDisplayNames() const;

  int32_t RowCount() const noexcept { return FRowCount; }
  // The largest number of fields of any row.
  int32_t ColCount() const noexcept { return FColCount; }
  // The first row has a non-blank field that is not a number.
  bool HasHeader() const noexcept { return FHasHeader; }
  // The same test for a row given as its fields: what HasHeader would say
  // of a table that starts with it.
  static bool IsHeaderRow(const std::vector<std::string>& AFields);

  // Well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing
  // above U+10FFFF). An empty string is valid.
  static bool IsValidUTF8(std::string_view ABytes);
  // File bytes to UTF-8: a UTF-8 or UTF-16 (LE/BE) byte-order mark decides,
  // else the bytes are taken as UTF-8 when valid, else converted from the
  // system ANSI code page (kept raw when that yields nothing).
  static std::string DecodeBytesToUTF8(std::string_view ABytes);

 private:
  // Takes over the decoded text and indexes its rows.
  void Adopt(std::string AText);
  size_t RowStart(int32_t ARow) const;

  // The table is its decoded text plus where each row starts: a container
  // per row and a string per field would cost a 16 MiB file of line breaks
  // over a gigabyte, inside Excel's own address space. Fields are parsed out
  // of their row when asked for. Every 64th row start is kept whole; the
  // rows between are the distance from the row before, 7 bits per byte.
  std::string FText;
  std::vector<size_t> FBlockStart;   // text offset of row 64 * k
  std::vector<size_t> FBlockSteps;   // where row 64 * k + 1's step begins in FSteps
  std::vector<uint8_t> FSteps;
  int32_t FRowCount = 0;
  int32_t FColCount = 0;
  bool FHasHeader = false;
};

}  // namespace mvn
