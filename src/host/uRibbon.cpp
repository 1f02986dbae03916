#include "host/uRibbon.h"

namespace mvn {

// The ribbon object arrives with the Ribbon itself; until then requests for
// it are refused.
IUnknown* CreateRibbonObj(TMVNAddIn*) { return nullptr; }

}  // namespace mvn
