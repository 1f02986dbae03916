// The About window: product, version, links, privacy text, update check.
#pragma once
#include <string>

namespace mvn {

void ShowAbout();

// A caption without its access-key marks: "隐私政策(&P)" gives "隐私政策",
// "Privacy Policy (&P)" gives "Privacy Policy".
std::string StripAccessKey(const std::string& S);

}  // namespace mvn
