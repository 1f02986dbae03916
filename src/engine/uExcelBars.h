// The command-bar members of the host's object model, used by the legacy
// toolbar. Part of the host surface: like uExcelHost, every call here is a
// late-bound IDispatch call that raises EHostError when the host refuses it.
#pragma once
#include <cstdint>
#include <string>

#include "engine/uExcelHost.h"

namespace mvn::host {

// Office constants the toolbar passes.
constexpr LONG msoBarTop = 1;
constexpr LONG msoBarNoCustomize = 1;
constexpr LONG msoControlButton = 1;
constexpr LONG msoButtonCaption = 2;

// Application.CommandBars.
int32_t CommandBarsCount(const TAutoObject& ABars);
TAutoObject CommandBarsItem(const TAutoObject& ABars, int32_t AIndex);
TAutoObject CommandBarsItem(const TAutoObject& ABars, const std::string& AName);
TAutoObject CommandBarsAdd(const TAutoObject& ABars, const std::string& AName, LONG APosition, bool AMenuBar,
                           bool ATemporary);

// A command bar.
std::string BarName(const TAutoObject& ABar);
void BarDelete(const TAutoObject& ABar);
void BarSetVisible(const TAutoObject& ABar, bool AVisible);
void BarSetProtection(const TAutoObject& ABar, LONG AProtection);
// Controls.Add(AType): the new control.
TAutoObject BarAddControl(const TAutoObject& ABar, LONG AType);
int32_t BarControlsCount(const TAutoObject& ABar);

// A control of a bar.
void ControlSetCaption(const TAutoObject& AControl, const std::string& ACaption);
void ControlSetTooltip(const TAutoObject& AControl, const std::string& ATooltip);
void ControlSetStyle(const TAutoObject& AControl, LONG AStyle);
void ControlSetVisible(const TAutoObject& AControl, bool AVisible);
void ControlSetTag(const TAutoObject& AControl, const std::string& ATag);

}  // namespace mvn::host
