/*
 * Builds and tears down Excel's legacy toolbar. CreateToolbar looks up the translated texts,
 * removes bars of the add-in's name, adds or reuses the bar, then adds one button per CButtons
 * row; each TToolbarButton's event sink turns Click into that row's command and passes it to
 * FOnCommand. DestroyToolbar frees the buttons first, unadvising their sinks, then deletes the bar
 * and any leftovers. Most Excel calls are wrapped so that one failing bar or button does not stop
 * the rest, and progress goes out through FOnStep.
 */
#include "host/uCmdBarMgr.h"

#include <iterator>

#include "base/uExcept.h"
#include "engine/uExcelBars.h"
#include "i18n/uTranslator.h"

namespace mvn {

namespace {

// " EX <class>: <message>" of the error being handled.
std::string ErrorSuffix() {
  const TCaughtError Error = DescribeCurrentException();
  return " EX " + Error.ClassName + ": " + Error.Message;
}

struct TButtonRow {
  TToolbarCommand Command;
  const char* CaptionKey;
  const char* TipKey;
  const char* Tag;
};

// Row order is the buttons' order on the bar; CreateToolbar indexes its translated texts in step
// with this array.
constexpr TButtonRow CButtons[] = {
    {tcBatchReplace, "tb.batch_replace", "tb.batch_replace_tip", "mvn.batch_replace"},
    {tcSchemeManage, "tb.scheme_manage", "tb.scheme_manage_tip", "mvn.scheme_manage"},
    {tcSettings, "tb.settings", "tb.settings_tip", "mvn.settings"},
    {tcAbout, "tb.about", "tb.about_tip", "mvn.about"},
    {tcUndo, "tb.undo", "tb.undo_tip", "mvn.undo"},
    {tcFromSelection, "tb.from_selection", "tb.from_selection_tip", "mvn.from_selection"},
};

}  // namespace

// ---------------------------------------------------------------------------
// TToolbarButton

TToolbarButton::TToolbarButton(TToolbarCommand ACommand) : FCommand(ACommand), FSink(TComEventSink::Create()) {
  // The lambda holds a raw this, which is why the destructor clears it.
  FSink->SetOnInvoke([this](TComEventSink&, DISPID ADispID, DISPPARAMS*) { HandleInvoke(ADispID); });
}

// The source may hold the sink a while longer: it must not call back here.
TToolbarButton::~TToolbarButton() {
  FSink->Disconnect();
  FSink->SetOnInvoke(nullptr);
}

bool TToolbarButton::BindTo(const TAutoObject& AButton, TButtonClickEvent AOnClick) {
  // The handler is kept even when binding fails; without a connection HandleInvoke is never
  // reached.
  FOnClick = std::move(AOnClick);
  if (!AButton) return false;
  return FSink->Connect(AButton.Get());
}

// The Click event's arguments (the control and the cancel flag) are left as
// Excel passed them.
void TToolbarButton::HandleInvoke(DISPID ADispID) {
  // Every other dispatch identifier the sink receives is ignored.
  if (ADispID == DISPID_BUTTON_CLICK && FOnClick) FOnClick(FCommand);
}

// ---------------------------------------------------------------------------
// TCommandBarManager

TCommandBarManager::TCommandBarManager(TAutoObject AExcelApp) : FExcelApp(std::move(AExcelApp)) {}

TCommandBarManager::~TCommandBarManager() {
  try {
    DestroyToolbar();
  } catch (...) {
  }
}

void TCommandBarManager::Step(const std::string& AMsg) const {
  if (FOnStep) FOnStep(AMsg);
}

TAutoObject TCommandBarManager::CommandBars() const { return host::ApplicationCommandBars(FExcelApp); }

void TCommandBarManager::DeleteExistingBars() {
  TAutoObject Bars;
  int32_t Count = 0;
  try {
    Bars = CommandBars();
    Count = host::CommandBarsCount(Bars);
  } catch (...) {
    Step("delbars: get CommandBars failed");
    return;
  }
  Step("delbars: count=" + std::to_string(Count));
  // From the end: deleting a bar moves the ones after it.
  for (int32_t I = Count; I >= 1; --I) {
    try {
      const TAutoObject Bar = host::CommandBarsItem(Bars, I);
      if (host::BarName(Bar) != TOOLBAR_NAME) continue;
      Step("delbars: delete #" + std::to_string(I));
      host::BarDelete(Bar);
      Step("delbars: deleted #" + std::to_string(I));
    } catch (...) {
      Step("delbars: #" + std::to_string(I) + ErrorSuffix());
    }
  }
  Step("delbars: done");
}

TAutoObject TCommandBarManager::CreateNewBar() {
  // An error from the fallback lookup leaves this method and CreateToolbar; it is the one case
  // where CreateToolbar raises.
  const TAutoObject Bars = CommandBars();
  try {
    return host::CommandBarsAdd(Bars, TOOLBAR_NAME, host::msoBarTop, false, true);
  } catch (...) {
    // A bar of that name that could not be deleted: use it.
    return host::CommandBarsItem(Bars, TOOLBAR_NAME);
  }
}

bool TCommandBarManager::TryAddButton(const std::string& ACaption, const std::string& ATip, const std::string& ATag,
                                      TToolbarCommand ACommand) {
  TAutoObject Control;
  try {
    Control = host::BarAddControl(FBar, host::msoControlButton);
  } catch (...) {
    return false;
  }
  try {
    host::ControlSetCaption(Control, ACaption);
    host::ControlSetTooltip(Control, ATip);
    host::ControlSetStyle(Control, host::msoButtonCaption);
    // Failing property setters are ignored: the control still gets its click connection, with
    // whatever caption Excel left it.
    host::ControlSetVisible(Control, true);
    host::ControlSetTag(Control, ATag);
  } catch (...) {
  }
  auto Button = std::make_unique<TToolbarButton>(ACommand);
  try {
    // When binding fails, Button is destroyed on return and its sink disconnected, but the control
    // stays on the bar, so ButtonCount can exceed FButtons.size().
    if (!Button->BindTo(Control, FOnCommand)) return false;
  } catch (...) {
    return false;
  }
  FButtons.push_back(std::move(Button));
  return true;
}

void TCommandBarManager::CreateToolbar() {
  struct TTexts {
    std::string Caption, Tip;
  };
  std::vector<TTexts> Texts;
  // All texts are looked up before any bar is deleted or created.
  for (const TButtonRow& Row : CButtons) Texts.push_back({TLang(Row.CaptionKey), TLang(Row.TipKey)});

  DeleteExistingBars();
  FBar = CreateNewBar();
  for (size_t I = 0; I < std::size(CButtons); ++I)
    TryAddButton(Texts[I].Caption, Texts[I].Tip, CButtons[I].Tag, CButtons[I].Command);
  try {
    host::BarSetVisible(FBar, true);
  } catch (...) {
  }
  try {
    host::BarSetProtection(FBar, host::msoBarNoCustomize);
  } catch (...) {
  }
}

int TCommandBarManager::ButtonCount() const {
  if (!FBar) return 0;
  try {
    return host::BarControlsCount(FBar);
  } catch (...) {
    return 0;
  }
}

void TCommandBarManager::Purge() {
  Step("purge: begin");
  DeleteExistingBars();
  Step("purge: end");
}

void TCommandBarManager::DestroyToolbar() {
  // Makes a second DestroyToolbar, or one after a failed CreateToolbar, cost nothing.
  if (FButtons.empty() && !FBar) {
    Step("destroy: skip (nothing created)");
    return;
  }
  Step("destroy: buttons=" + std::to_string(FButtons.size()));
  for (size_t I = 0; I < FButtons.size(); ++I) {
    Step("destroy: free button " + std::to_string(I));
    try {
      // Each reset unadvises that button's sink before the bar it listens to is deleted.
      FButtons[I].reset();
      Step("destroy: button " + std::to_string(I) + " freed");
    } catch (...) {
      Step("destroy: button " + std::to_string(I) + ErrorSuffix());
    }
  }
  FButtons.clear();
  Step("destroy: FBar.Delete");
  try {
    if (FBar) host::BarDelete(FBar);
    Step("destroy: FBar deleted");
  } catch (...) {
    Step("destroy: FBar.Delete" + ErrorSuffix());
  }
  // Cleared even when Delete failed; the sweep below then removes a bar still carrying the name.
  FBar = TAutoObject();
  DeleteExistingBars();
  Step("destroy: done");
}

}  // namespace mvn
