/*
 * Appends timestamped lines to trace.log in the module's directory and formats GUIDs and HRESULTs
 * for those lines. The file is opened and closed for every line, so no handle stays open between
 * calls. Each exported function swallows every exception, so logging can never raise into its
 * caller.
 */
#include "host/uTraceLog.h"

#include <objbase.h>

#include <cstdio>

#include "base/uExcept.h"
#include "base/uHandles.h"
#include "base/uUnicode.h"
#include "store/uUtils.h"

namespace mvn {

namespace {

std::string TimeStamp() {
  SYSTEMTIME T;
  GetLocalTime(&T);
  char Buffer[32];
  // The fixed-width output is 23 characters, which leaves room in the 32-byte buffer.
  std::snprintf(Buffer, sizeof Buffer, "%04u-%02u-%02u %02u:%02u:%02u.%03u", T.wYear, T.wMonth, T.wDay, T.wHour,
                T.wMinute, T.wSecond, T.wMilliseconds);
  return Buffer;
}

// Writes ALine at the end of APath, starting the file afresh once it has
// grown beyond the limit. One WriteFile per line: a failure loses the line.
void AppendLine(const std::wstring& APath, const std::string& ALine) {
  const DWORD Share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // Append-only access puts every write at the current end of the file, even when another process
  // appends too. The sharing flags let others read, write or delete the log while it is open.
  TFileHandle File(CreateFileW(APath.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, Share, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!File.Valid()) return;
  LARGE_INTEGER Size{};
  // Example: a file of 16777217 bytes is reopened with CREATE_ALWAYS, emptied, and this line
  // becomes its first. A file of exactly 16777216 bytes, or one whose size cannot be read, is
  // simply appended to.
  if (GetFileSizeEx(File.Get(), &Size) && static_cast<uint64_t>(Size.QuadPart) > kTraceLogLimit) {
    File.Close();
    File = TFileHandle(
        CreateFileW(APath.c_str(), GENERIC_WRITE, Share, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!File.Valid()) return;
  }
  DWORD Written = 0;
  WriteFile(File.Get(), ALine.data(), static_cast<DWORD>(ALine.size()), &Written, nullptr);
}

}  // namespace

std::string GuidText(REFGUID AGuid) {
  wchar_t Buffer[40] = {};
  // Forty units hold the 38-character braced form and its terminator.
  StringFromGUID2(AGuid, Buffer, 40);
  return WideToUtf8(Buffer);
}

std::string HexCode(HRESULT ACode) {
  char Buffer[16];
  // The cast turns a negative HRESULT into eight digits, for example E_FAIL as 80004005.
  std::snprintf(Buffer, sizeof Buffer, "%08lX", static_cast<unsigned long>(ACode));
  return Buffer;
}

void TraceLog(const std::string& AMsg) noexcept {
  try {
    const std::string Dir = ModuleDir();
    // Without a module directory, the line is dropped.
    if (Dir.empty()) return;
    AppendLine(Utf8ToWide(Dir + "trace.log"), TimeStamp() + " " + AMsg + "\r\n");
  } catch (...) {
  }
}

void TraceLog(const char* AMsg) noexcept {
  try {
    // A null message still produces a line holding just the timestamp.
    TraceLog(std::string(AMsg ? AMsg : ""));
  } catch (...) {
  }
}

void TraceCaught(const char* APrefix, const char* ASeparator) noexcept {
  try {
    const TCaughtError Error = DescribeCurrentException();
    TraceLog(APrefix + Error.ClassName + ASeparator + Error.Message);
  } catch (...) {
  }
}

}  // namespace mvn
