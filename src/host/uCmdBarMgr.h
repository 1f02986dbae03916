// The legacy toolbar on Excel versions before the Ribbon: a temporary command
// bar named "Morvane" with six caption buttons, each of which reports its
// clicks through a connection-point event sink.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/uExcelHost.h"
#include "host/uEventSink.h"

namespace mvn {

enum TToolbarCommand {
  tcBatchReplace = 0,
  tcSchemeManage = 1,
  tcSettings = 2,
  tcAbout = 3,
  tcUndo = 4,
  tcFromSelection = 5,
};

using TButtonClickEvent = std::function<void(TToolbarCommand)>;
using TStepEvent = std::function<void(const std::string&)>;

inline constexpr char TOOLBAR_NAME[] = "Morvane";
// The dispatch identifier of a command bar button's Click event.
constexpr DISPID DISPID_BUTTON_CLICK = 1;

// One button's click connection: turns the Click event into its command.
class TToolbarButton {
 public:
  explicit TToolbarButton(TToolbarCommand ACommand);
  // Unadvises the sink.
  ~TToolbarButton();
  TToolbarButton(const TToolbarButton&) = delete;
  TToolbarButton& operator=(const TToolbarButton&) = delete;

  // Connects the sink to AButton's events; false when AButton is no object
  // or offers no connection point.
  bool BindTo(const TAutoObject& AButton, TButtonClickEvent AOnClick);
  TToolbarCommand Command() const noexcept { return FCommand; }

 private:
  void HandleInvoke(DISPID ADispID);

  TToolbarCommand FCommand;
  TComPtr<TComEventSink> FSink;
  TButtonClickEvent FOnClick;
};

class TCommandBarManager {
 public:
  // Keeps its own reference to Excel's Application.
  explicit TCommandBarManager(TAutoObject AExcelApp);
  // DestroyToolbar, with every error swallowed.
  ~TCommandBarManager();
  TCommandBarManager(const TCommandBarManager&) = delete;
  TCommandBarManager& operator=(const TCommandBarManager&) = delete;

  void SetOnCommand(TButtonClickEvent AHandler) { FOnCommand = std::move(AHandler); }
  void SetOnStep(TStepEvent AHandler) { FOnStep = std::move(AHandler); }

  // Removes old bars of the add-in's name, creates the bar and its six
  // buttons. Raises only when no bar could be created or found.
  void CreateToolbar();
  // The controls on the bar as Excel counts them; 0 without a bar or on error.
  int ButtonCount() const;
  // Deletes every command bar named TOOLBAR_NAME, creating none.
  void Purge();
  // Unadvises and frees the buttons, deletes the bar and any leftovers.
  void DestroyToolbar();

 private:
  void Step(const std::string& AMsg) const;
  TAutoObject CommandBars() const;
  void DeleteExistingBars();
  TAutoObject CreateNewBar();
  bool TryAddButton(const std::string& ACaption, const std::string& ATip, const std::string& ATag,
                    TToolbarCommand ACommand);

  TAutoObject FExcelApp;
  TAutoObject FBar;
  std::vector<std::unique_ptr<TToolbarButton>> FButtons;
  TButtonClickEvent FOnCommand;
  TStepEvent FOnStep;
};

}  // namespace mvn
