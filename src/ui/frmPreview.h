// The preview of a run: every cell it will write, before anything is
// written, with Replace, Export and Cancel.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace mvn {

// The columns of a listed change, in the order shown.
constexpr int PreviewColumns = 4;  // sheet, cell, before, after

struct TPreviewArgs {
  int64_t Changes = 0;        // the cells the run will write
  std::string ExtraLines{};   // lines under the count (cells the run leaves alone), CRLF before each
  // The changes can be listed: Rows of them, each cell's text asked for
  // as it is drawn or exported. Otherwise only the count shows, with a
  // warning that there will be no undo.
  bool Listed = true;
  int64_t Rows = 0;
  std::function<std::string(int64_t ARow, int ACol)> Text{};
};

// True when the user chose Replace; Cancel, Esc and the title-bar close give
// false. Export saves the list as a CSV and leaves the window open.
bool ShowPreview(const TPreviewArgs& AArgs);

}  // namespace mvn
