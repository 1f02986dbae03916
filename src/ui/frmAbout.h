// The About window: product, version, links, privacy text, update check.
#pragma once

namespace mvn {

void ShowAbout();

}  // namespace mvn
