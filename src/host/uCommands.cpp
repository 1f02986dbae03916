// The add-in's four commands and the roads that lead to them.
#include "host/uAppShell.h"
#include "host/uTraceLog.h"

namespace mvn {

// The commands arrive with the command dispatch.
void TMVNAddIn::HandleToolbarCommand(TToolbarCommand) {}

void TMVNAddIn::LogToolbarStep(const std::string& AStep) { TraceLog("  tb: " + AStep); }

}  // namespace mvn
