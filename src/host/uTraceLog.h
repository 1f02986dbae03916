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
// Starts afresh once the file has grown beyond this many bytes.
constexpr uint64_t kTraceLogLimit = 16777216;

// A GUID in registry form ("{000C0396-0000-0000-C000-000000000046}") and an
// HRESULT as eight upper-case hex digits, as the trace and the registry
// write them.
std::string GuidText(REFGUID AGuid);
std::string HexCode(HRESULT ACode);

}  // namespace mvn
