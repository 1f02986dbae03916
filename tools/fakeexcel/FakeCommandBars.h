// The stand-in's command bars: Application.CommandBars with its bars, their
// controls, and buttons that are connection-point containers firing Click
// (dispatch identifier 1) to every advised sink, as the application's
// toolbar buttons do. The state lives with the workbook
// (TWorkbook::CommandBars); the automation objects are views on it.
#pragma once
#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/uComPtr.h"

namespace mvn::fake {

class TWorkbook;

// {000C0351-0000-0000-C000-000000000046}: the event interface of a command
// bar button, whose Click has dispatch identifier 1.
inline constexpr IID IID_CommandBarButtonEvents = {
    0x000C0351, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct TBarControl {
  int32_t Type = 1;
  std::wstring Caption;
  std::wstring TooltipText;
  std::wstring Tag;
  int32_t Style = 0;
  bool Visible = true;
  bool Deleted = false;
  // Advised sinks, each with its cookie and one counted reference.
  std::vector<std::pair<DWORD, TComPtr<IDispatch>>> Sinks;

  std::string CaptionU() const;
  std::string TagU() const;
};

struct TCommandBar {
  std::wstring Name;
  int32_t Position = 0;
  bool MenuBar = false;
  bool Temporary = false;
  bool Visible = false;
  int32_t Protection = 0;
  bool Deleted = false;
  std::vector<std::shared_ptr<TBarControl>> Controls;
};

class TCommandBarSet {
 public:
  // The application's own bars that every session has.
  TCommandBarSet();

  // Adds a bar at the end, as another program or an earlier run left it.
  TCommandBar& AddBar(std::string_view AName);
  const std::vector<std::shared_ptr<TCommandBar>>& Bars() const { return FBars; }
  // Bars named exactly AName.
  size_t CountNamed(std::string_view AName) const;
  // The first bar named exactly AName, or nullptr.
  TCommandBar* Find(std::string_view AName) const;

  // Sinks advised now on any control ever created, deleted ones included.
  size_t AdvisedSinks() const;
  // Calls Invoke(ADispID) with the Click arguments (the control, a cancel
  // flag by reference) on every sink of the control at AIndex (0-based) of
  // the first bar named ABar, on the calling thread. Returns the number of
  // sinks called; -1 when there is no such control.
  int Fire(std::string_view ABar, size_t AIndex, DISPID ADispID = 1);

  // False: new buttons answer no IConnectionPointContainer.
  bool ButtonsHaveEvents = true;

  // For the automation objects.
  std::vector<std::shared_ptr<TCommandBar>>& MutableBars() { return FBars; }
  std::shared_ptr<TBarControl> NewControl(int32_t AType);
  DWORD NextCookie() { return FNextCookie++; }
  std::weak_ptr<TWorkbook> Book;  // set by the first CommandBars object

 private:
  std::vector<std::shared_ptr<TCommandBar>> FBars;
  std::vector<std::shared_ptr<TBarControl>> FAllControls;
  DWORD FNextCookie = 1;
};

// Application.CommandBars, with one reference for the caller.
IDispatch* CreateCommandBarsObject(std::shared_ptr<TWorkbook> ABook);

}  // namespace mvn::fake
