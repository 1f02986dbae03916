#include "support/FormProbe.h"

#include "base/uUnicode.h"

namespace mvn::test {

std::vector<HWND> ControlsOf(TDialogDriver& ADriver, HWND AWnd, const std::string& AClassName) {
  std::vector<HWND> Result;
  for (const auto& C : ADriver.Children(AWnd))
    if (lstrcmpiW(Utf8ToWide(C.ClassName).c_str(), Utf8ToWide(AClassName).c_str()) == 0) Result.push_back(C.Handle);
  return Result;
}

void TypeText(HWND AEdit, const std::string& AText) {
  SendMessageW(AEdit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Utf8ToWide(AText).c_str()));
}

std::vector<std::string> ComboEntries(HWND ACombo) {
  std::vector<std::string> Result;
  const LRESULT Count = SendMessageW(ACombo, CB_GETCOUNT, 0, 0);
  for (LRESULT I = 0; I < Count; ++I) {
    const LRESULT Len = SendMessageW(ACombo, CB_GETLBTEXTLEN, static_cast<WPARAM>(I), 0);
    std::wstring Buf(static_cast<size_t>(Len > 0 ? Len : 0) + 1, L'\0');
    SendMessageW(ACombo, CB_GETLBTEXT, static_cast<WPARAM>(I), reinterpret_cast<LPARAM>(Buf.data()));
    Buf.resize(static_cast<size_t>(Len > 0 ? Len : 0));
    Result.push_back(WideToUtf8(Buf));
  }
  return Result;
}

int ComboSelected(HWND ACombo) { return static_cast<int>(SendMessageW(ACombo, CB_GETCURSEL, 0, 0)); }

void ComboPick(HWND ACombo, int AIndex) {
  SendMessageW(ACombo, CB_SETCURSEL, static_cast<WPARAM>(AIndex), 0);
  SendMessageW(GetParent(ACombo), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(ACombo), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(ACombo));
}

std::vector<std::string> Lines(const std::string& AText) {
  std::vector<std::string> Result;
  size_t Start = 0;
  while (true) {
    const size_t Break = AText.find("\r\n", Start);
    Result.push_back(AText.substr(Start, Break == std::string::npos ? std::string::npos : Break - Start));
    if (Break == std::string::npos) break;
    Start = Break + 2;
  }
  return Result;
}

std::string AnswerMessage(TDialogDriver& ADriver, const std::string& ATitle, const std::string& AButton) {
  HWND W = ADriver.WaitFor(ATitle);
  if (!W) return {};
  std::string Text = ADriver.TextOf(W, "Edit");
  if (Text.empty()) {
    // A prompt shows its text in a label of the window layer's own class.
    for (const auto& C : ADriver.Children(W))
      if (C.ClassName != "Button" && !C.Text.empty()) Text = C.Text;
  }
  if (!AButton.empty()) {
    ADriver.Click(W, AButton);
  } else {
    // The first button is OK or Yes.
    for (const auto& C : ADriver.Children(W))
      if (C.ClassName == "Button") {
        PostMessageW(C.Handle, BM_CLICK, 0, 0);
        break;
      }
  }
  ADriver.WaitGone(W);
  return Text;
}

bool AnswerOpenDialog(TDialogDriver& ADriver, const std::string& ATitle, const std::string& APath) {
  HWND W = ADriver.WaitFor(ATitle);
  if (!W) return false;
  // The file name box is the dialog's control cmb13 (1148): an Edit inside a
  // combo box in the explorer-style dialog.
  constexpr int FileNameId = 1148;
  HWND NameBox = nullptr;
  HWND OpenButton = nullptr;
  for (const auto& C : ADriver.Children(W)) {
    if (C.ClassName == "Edit" && GetDlgCtrlID(C.Handle) == FileNameId) NameBox = C.Handle;
    if (C.ClassName == "Button" && GetDlgCtrlID(C.Handle) == IDOK) OpenButton = C.Handle;
  }
  if (!NameBox || !OpenButton) {
    ADriver.Fail("the file-open dialog has no file name box or Open button");
    ADriver.Close(W);
    return false;
  }
  TypeText(NameBox, APath);
  PostMessageW(OpenButton, BM_CLICK, 0, 0);
  return ADriver.WaitGone(W);
}

SIZE ClientSize(HWND AWnd) {
  RECT R{};
  GetClientRect(AWnd, &R);
  return SIZE{R.right - R.left, R.bottom - R.top};
}

}  // namespace mvn::test
