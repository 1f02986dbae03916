// The ribbon object Excel 2007 and later ask the add-in for: it answers
// IRibbonExtensibility with the Ribbon XML and turns button callbacks into
// commands.
#pragma once
#include <windows.h>
#include <unknwn.h>

namespace mvn {

class TMVNAddIn;

// The ribbon object handed out for IRibbonExtensibility and IDispatch, with
// one reference for AOwner; nullptr while the add-in has none.
IUnknown* CreateRibbonObj(TMVNAddIn* AOwner);

}  // namespace mvn
