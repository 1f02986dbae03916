// The controls that windows are built from. Each takes an args record whose
// defaults fit the common case; callbacks are members set in the record or
// later.
#pragma once
#include <functional>
#include <string>

#include "ui/wnd/uWnd.h"

namespace mvn {

// A plain container, aligned to an edge or filling; no bevel.
struct TPanelArgs {
  TPlace Place{};
};

class TPanel : public TControl {
 public:
  explicit TPanel(const TPanelArgs& AArgs = {}) : TControl({}, AArgs.Place) {}
  const char* ClassName() const noexcept override { return "TPanel"; }

 protected:
  TCreateParams CreateParams() const override;
};

enum TTextLayout { tlTop, tlCenter, tlBottom };
enum THAlign { taLeftJustify, taCenter, taRightJustify };

struct TLabelArgs {
  std::string Caption{};
  TPlace Place{};
  bool WordWrap = false;
  bool ShowAccelChar = true;  // "&" marks an access key; off for texts shown as they are
  TTextLayout Layout = tlTop;
  THAlign Alignment = taLeftJustify;
  COLORREF TextColor = CLR_INVALID;  // CLR_INVALID: the system's button text
  int FontSize = 0;                  // points, in the message font's face; 0: the message font
  bool Bold = false;                 // with FontSize
};

// A control of our own class that draws itself: the client area is filled
// with the face colour, then Paint draws on it. Painting always ends, even
// when Paint fails.
class TPaintedControl : public TControl {
 protected:
  using TControl::TControl;
  TCreateParams CreateParams() const override;
  LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override;
  // Draws on the cleared client rectangle AClient.
  virtual void Paint(HDC ADC, const RECT& AClient) = 0;
};

// Static text drawn by the layer itself, so that it can wrap and centre
// vertically.
class TLabel : public TPaintedControl {
 public:
  explicit TLabel(const TLabelArgs& AArgs);
  const char* ClassName() const noexcept override { return "TLabel"; }
  // Makes Place.Width and Place.Height fit the text on one line.
  void AutoSize();

 protected:
  LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override;
  void Paint(HDC ADC, const RECT& AClient) override;

 private:
  TLabelArgs FArgs;
  TGdiObject FOwnFont;
};

class TButton;

struct TButtonArgs {
  std::string Caption{};
  TPlace Place{};
  int ModalResult = mrNone;  // set on the form when clicked
  std::function<void(TButton& ASender)> OnClick = nullptr;
  bool Default = false;  // the form's default button: Enter presses it
};

class TButton : public TControl {
 public:
  explicit TButton(TButtonArgs AArgs);
  const char* ClassName() const noexcept override { return "TButton"; }
  std::function<void(TButton& ASender)> OnClick = nullptr;
  int ModalResult;
  bool Click() override;
  bool ClickOnReturn() const override { return true; }

 protected:
  TCreateParams CreateParams() const override;
  void HandleCreated() override;
  void Command(WORD ANotifyCode) override;

 private:
  bool FDefault;
};

class TCheckBox;

struct TCheckBoxArgs {
  std::string Caption{};
  TPlace Place{};
  bool Checked = false;
  std::function<void(TCheckBox& ASender)> OnClick = nullptr;
};

class TCheckBox : public TControl {
 public:
  explicit TCheckBox(TCheckBoxArgs AArgs);
  const char* ClassName() const noexcept override { return "TCheckBox"; }
  std::function<void(TCheckBox& ASender)> OnClick = nullptr;
  bool Checked() const;
  void SetChecked(bool AValue);
  bool Click() override;

 protected:
  TCreateParams CreateParams() const override;
  void HandleCreated() override;
  void Command(WORD ANotifyCode) override;

 private:
  bool FChecked;
};

class TEdit;

struct TEditArgs {
  std::string Text{};
  TPlace Place{};
  bool ReadOnly = false;
  bool WindowBackground = false;  // read-only, yet on the normal window background
  bool NumbersOnly = false;       // digits only (ES_NUMBER)
  std::function<void(TEdit& ASender)> OnChange = nullptr;
  std::function<void(TEdit& ASender, WORD& AKey)> OnKeyDown = nullptr;  // AKey := 0 swallows it
  std::function<void(TEdit& ASender)> OnEnter = nullptr;                // focus gained
  std::function<void(TEdit& ASender)> OnExit = nullptr;                 // focus lost
};

// A single-line text box.
class TEdit : public TControl {
 public:
  explicit TEdit(TEditArgs AArgs);
  const char* ClassName() const noexcept override { return "TEdit"; }
  std::function<void(TEdit& ASender)> OnChange = nullptr;
  std::function<void(TEdit& ASender, WORD& AKey)> OnKeyDown = nullptr;
  std::function<void(TEdit& ASender)> OnEnter = nullptr;
  std::function<void(TEdit& ASender)> OnExit = nullptr;

  // CLR_INVALID restores the system's window text colour.
  void SetTextColor(COLORREF AColor);

 protected:
  TCreateParams CreateParams() const override;
  void Command(WORD ANotifyCode) override;
  void KeyDown(WORD& AKey) override;
  HBRUSH CtlColor(HDC ADC) override;

 private:
  bool FReadOnly;
  bool FWindowBackground;
  bool FNumbersOnly;
  COLORREF FTextColor = CLR_INVALID;
};

enum TScrollBars { ssNone, ssVertical, ssHorizontal, ssBoth };

struct TMemoArgs {
  std::string Text{};
  TPlace Place{};
  bool ReadOnly = false;
  bool WordWrap = true;
  TScrollBars ScrollBars = ssNone;
  const wchar_t* FontName = nullptr;  // nullptr: the message font
  int FontSize = 9;                   // points, with FontName
};

// A multi-line text box. Its text holds CR LF line breaks; a lone LF given to
// it becomes CR LF, since the system control shows nothing for it.
class TMemo : public TControl {
 public:
  explicit TMemo(const TMemoArgs& AArgs);
  const char* ClassName() const noexcept override { return "TMemo"; }

 protected:
  TCreateParams CreateParams() const override;
  std::string PrepareText(const std::string& AText) const override;

 private:
  TMemoArgs FArgs;
  TGdiObject FOwnFont;
};

}  // namespace mvn
