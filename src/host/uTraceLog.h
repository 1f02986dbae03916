// The diagnostic trace every part of the host integration writes to, and the
// two value formats its lines share with the registry code.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace mvn {

// Appends "yyyy-mm-dd hh:nn:ss.zzz <AMsg>" and CR LF to trace.log beside the
// DLL. Never fails: a line that cannot be written is lost.
void TraceLog(const std::string& AMsg) noexcept;
// The same for a fixed text: the line is built inside, so a call from a
// catch handler cannot raise while building it.
void TraceLog(const char* AMsg) noexcept;
// From inside a catch block: APrefix, then what was caught as
// "<class><ASeparator><message>". Never raises: in a COM method's or an
// export's catch handler, a second exception would leave into the host
// (which ends a 32-bit Excel).
void TraceCaught(const char* APrefix, const char* ASeparator) noexcept;
// Starts afresh once the file has grown beyond this many bytes.
constexpr uint64_t kTraceLogLimit = 16777216;

// A GUID in registry form ("{000C0396-0000-0000-C000-000000000046}") and an
// HRESULT as eight upper-case hex digits, as the trace and the registry
// write them.
std::string GuidText(REFGUID AGuid);
std::string HexCode(HRESULT ACode);

}  // namespace mvn
