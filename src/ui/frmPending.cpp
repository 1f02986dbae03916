// Placeholders for the windows under construction: each raises a clear error
// until its own module replaces it here.
#include "base/uExcept.h"
#include "ui/frmAbout.h"

namespace mvn {

namespace {
[[noreturn]] void NotBuiltYet(const char* AWindow) { throw Exception(std::string(AWindow) + " is not available yet"); }
}  // namespace

void ShowAbout() { NotBuiltYet("The About window"); }

}  // namespace mvn
