/*
 * Builds CSV text in memory. Fields are joined with commas into rows that end in CRLF, and
 * AppendField quotes a field only when it holds a comma, a quote or a line break. The whole
 * buffer, mark first, goes to the file layer in one call.
 */
#include "engine/uCsvWriter.h"

#include <utility>

#include "store/uWinFile.h"

namespace mvn {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool NeedsQuotes(std::string_view AField) {
  return AField.find_first_of(",\"\r\n") != std::string_view::npos;
}

}  // namespace

// FText always begins with the mark, so Size counts it from the start.
TCsvWriter::TCsvWriter() : FText(kUtf8Mark) {}

void TCsvWriter::AppendField(std::string& AOut, std::string_view AField) {
  if (!NeedsQuotes(AField)) {
    AOut.append(AField);
    return;
  }
  AOut.push_back('"');
  // Each pass copies up to and including the next quote, then adds a second quote: a"b becomes
  // "a""b" once it is wrapped.
  for (size_t At = 0;;) {
    const size_t Quote = AField.find('"', At);
    AOut.append(AField.substr(At, Quote == std::string_view::npos ? std::string_view::npos : Quote + 1 - At));
    if (Quote == std::string_view::npos) break;
    AOut.push_back('"');
    At = Quote + 1;
  }
  AOut.push_back('"');
}

void TCsvWriter::AddField(std::string_view AField) {
  if (FRowStarted) FText.push_back(',');
  FRowStarted = true;
  AppendField(FText, AField);
}

void TCsvWriter::EndRow() {
  FText.append("\r\n");
  FRowStarted = false;
}

void TCsvWriter::AddRow(const std::vector<std::string>& AFields) {
  for (const std::string& Field : AFields) AddField(Field);
  EndRow();
}

// A moved-from string is left in an unspecified state, so the mark is assigned afresh and the next
// row starts without a comma.
std::string TCsvWriter::TakeText() {
  std::string Text = std::move(FText);
  FText.assign(kUtf8Mark);
  FRowStarted = false;
  return Text;
}

bool TCsvWriter::SaveAsNewFile(const std::string& APath) const { return CreateNewFileBytesU(APath, FText); }

bool TCsvWriter::SaveToFile(const std::string& APath) const { return ReplaceFileBytesU(APath, FText); }

}  // namespace mvn
