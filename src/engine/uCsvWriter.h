// Writes CSV text the way the mapping files are meant to be saved: UTF-8
// with a byte-order mark (so that Excel and Notepad on a Chinese Windows
// do not take it for GBK), CRLF after every row, and a field quoted only
// when it holds a comma, a quote or a line break (RFC 4180), its quotes
// doubled. What it writes, TCsvData reads back field for field.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mvn {

class TCsvWriter {
 public:
  // The text starts with the byte-order mark.
  TCsvWriter();

  // Fields go into the current row, which EndRow closes. A row of no
  // fields is an empty line, which reads back as one empty field.
  void AddField(std::string_view AField);
  void EndRow();
  void AddRow(const std::vector<std::string>& AFields);

  // Bytes so far, the mark included: what the file will hold.
  size_t Size() const noexcept { return FText.size(); }
  const std::string& Text() const noexcept { return FText; }
  // Hands the text over; the writer starts again with only the mark.
  std::string TakeText();
  // Room for this many bytes in all, so that a caller that knows the size
  // of what it writes avoids the copies of a growing buffer.
  void Reserve(size_t ABytes) { FText.reserve(ABytes); }

  // Writes the text to a file that must not exist yet: false when it does
  // (nothing is touched then) or the write fails (nothing is left behind).
  bool SaveAsNewFile(const std::string& APath) const;
  // Writes the text over the file or creates it, in one step: a failed
  // write leaves the old file as it was.
  bool SaveToFile(const std::string& APath) const;

  // A field as it appears in the text: quoted when it must be.
  static void AppendField(std::string& AOut, std::string_view AField);

 private:
  std::string FText;
  bool FRowStarted = false;
};

}  // namespace mvn
