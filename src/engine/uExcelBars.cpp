/*
 * Thin wrappers over the host's command-bar objects. Each function turns UTF-8 texts into wide
 * strings and numbers and flags into variants, then makes one or two late-bound calls through
 * TAutoObject, so every host refusal surfaces as EHostError.
 */
#include "engine/uExcelBars.h"

#include "base/uUnicode.h"

namespace mvn::host {

namespace {

TVariant TextArg(const std::string& AUtf8) {
  const std::wstring Text = Utf8ToWide(AUtf8);
  return TVariant::FromString(Text.data(), Text.size());
}

// Count is narrowed to 32 bits with a plain cast.
int32_t CountOf(const TAutoObject& AObject) { return static_cast<int32_t>(AObject.GetInt64(L"Count")); }

}  // namespace

int32_t CommandBarsCount(const TAutoObject& ABars) { return CountOf(ABars); }

TAutoObject CommandBarsItem(const TAutoObject& ABars, int32_t AIndex) {
  return ABars.GetObject(L"Item", {TVariant::FromInt(AIndex)});
}

TAutoObject CommandBarsItem(const TAutoObject& ABars, const std::string& AName) {
  return ABars.GetObject(L"Item", {TextArg(AName)});
}

TAutoObject CommandBarsAdd(const TAutoObject& ABars, const std::string& AName, LONG APosition, bool AMenuBar,
                           bool ATemporary) {
  // Arguments are listed in the host's order: name, position, menu-bar flag, temporary flag.
  // Invoke reverses them for Automation.
  const TVariant Bar = ABars.CallMethod(
      L"Add", {TextArg(AName), TVariant::FromInt(APosition), TVariant::FromBool(AMenuBar), TVariant::FromBool(ATemporary)});
  // Add is called as a method, so its answer is checked here: only a non-null object is wrapped,
  // and anything else raises a type mismatch.
  if (Bar.Type() != VT_DISPATCH || !Bar.Value().pdispVal)
    throw EHostError("Add did not answer an object", DISP_E_TYPEMISMATCH);
  return TAutoObject::Share(Bar.Value().pdispVal);
}

std::string BarName(const TAutoObject& ABar) { return ABar.GetText(L"Name"); }

void BarDelete(const TAutoObject& ABar) { ABar.CallMethod(L"Delete"); }
void BarSetVisible(const TAutoObject& ABar, bool AVisible) { ABar.PutProp(L"Visible", TVariant::FromBool(AVisible)); }
void BarSetProtection(const TAutoObject& ABar, LONG AProtection) {
  ABar.PutProp(L"Protection", TVariant::FromInt(AProtection));
}

TAutoObject BarAddControl(const TAutoObject& ABar, LONG AType) {
  // Controls is fetched anew on each call, and Add takes the control type as its one argument.
  const TVariant Control = ABar.GetObject(L"Controls").CallMethod(L"Add", {TVariant::FromInt(AType)});
  if (Control.Type() != VT_DISPATCH || !Control.Value().pdispVal)
    throw EHostError("Add did not answer an object", DISP_E_TYPEMISMATCH);
  return TAutoObject::Share(Control.Value().pdispVal);
}

int32_t BarControlsCount(const TAutoObject& ABar) { return CountOf(ABar.GetObject(L"Controls")); }

void ControlSetCaption(const TAutoObject& AControl, const std::string& ACaption) {
  AControl.PutProp(L"Caption", TextArg(ACaption));
}
void ControlSetTooltip(const TAutoObject& AControl, const std::string& ATooltip) {
  AControl.PutProp(L"TooltipText", TextArg(ATooltip));
}
void ControlSetStyle(const TAutoObject& AControl, LONG AStyle) { AControl.PutProp(L"Style", TVariant::FromInt(AStyle)); }
void ControlSetVisible(const TAutoObject& AControl, bool AVisible) {
  AControl.PutProp(L"Visible", TVariant::FromBool(AVisible));
}
// The tag is set as text, through the same UTF-8 to wide conversion as captions and tooltips.
void ControlSetTag(const TAutoObject& AControl, const std::string& ATag) { AControl.PutProp(L"Tag", TextArg(ATag)); }

}  // namespace mvn::host
