/*
 * Helpers that the dialog driver's script uses to read and operate standard controls of the window
 * under test. Controls are found through the driver's Children list, then handled with their own
 * messages (combo box, list view, edit) or with the notification their owner would get from a real
 * click. AnswerMessage and AnswerOpenDialog combine these: wait for a titled window, read or fill
 * it, press a button, then wait until it is gone. Sent messages block until the control's thread
 * has handled them; BM_CLICK and NM_DBLCLK are posted, so a modal window opened in answer cannot
 * block the driver's thread.
 */
#include "support/FormProbe.h"

#include <commctrl.h>

#include "base/uUnicode.h"

namespace mvn::test {

// The class names are compared without case through lstrcmpiW, so "edit" also matches "Edit"; the
// order is that of Children.
std::vector<HWND> ControlsOf(TDialogDriver& ADriver, HWND AWnd, const std::string& AClassName) {
  std::vector<HWND> Result;
  for (const auto& C : ADriver.Children(AWnd))
    if (lstrcmpiW(Utf8ToWide(C.ClassName).c_str(), Utf8ToWide(AClassName).c_str()) == 0) Result.push_back(C.Handle);
  return Result;
}

HWND FocusOf(HWND AWnd) {
  GUITHREADINFO Info{};
  Info.cbSize = sizeof(Info);
  // A failed GetGUIThreadInfo gives nullptr, as does a thread where no window has the focus.
  return GetGUIThreadInfo(GetWindowThreadProcessId(AWnd, nullptr), &Info) ? Info.hwndFocus : nullptr;
}

void TypeText(HWND AEdit, const std::string& AText) {
  // The temporary wide string lives until the full expression ends, and SendMessageW returns only
  // after the control has taken the text, so no buffer has to outlive the call.
  SendMessageW(AEdit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Utf8ToWide(AText).c_str()));
}

std::vector<std::string> ComboEntries(HWND ACombo) {
  std::vector<std::string> Result;
  // CB_ERR (-1) from a failed count makes the loop run zero times.
  const LRESULT Count = SendMessageW(ACombo, CB_GETCOUNT, 0, 0);
  for (LRESULT I = 0; I < Count; ++I) {
    const LRESULT Len = SendMessageW(ACombo, CB_GETLBTEXTLEN, static_cast<WPARAM>(I), 0);
    // A negative length (CB_ERR) is clamped to 0; one extra slot holds the terminator. For "Red",
    // Len is 3, the buffer has 4 slots and is cut back to 3.
    std::wstring Buf(static_cast<size_t>(Len > 0 ? Len : 0) + 1, L'\0');
    SendMessageW(ACombo, CB_GETLBTEXT, static_cast<WPARAM>(I), reinterpret_cast<LPARAM>(Buf.data()));
    Buf.resize(static_cast<size_t>(Len > 0 ? Len : 0));
    Result.push_back(WideToUtf8(Buf));
  }
  return Result;
}

// CB_GETCURSEL gives CB_ERR, which is -1, when nothing is selected.
int ComboSelected(HWND ACombo) { return static_cast<int>(SendMessageW(ACombo, CB_GETCURSEL, 0, 0)); }

void ComboPick(HWND ACombo, int AIndex) {
  SendMessageW(ACombo, CB_SETCURSEL, static_cast<WPARAM>(AIndex), 0);
  // CB_SETCURSEL does not notify the owner itself, so CBN_SELCHANGE is sent to the parent by hand;
  // because it is sent, the owner's handler has finished when this returns.
  SendMessageW(GetParent(ACombo), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(ACombo), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(ACombo));
}

std::vector<std::vector<std::string>> ListRows(HWND AList) {
  // The column count comes from the list's header control; subitem 0 is the row's own label.
  const auto Columns = static_cast<int>(SendMessageW(reinterpret_cast<HWND>(SendMessageW(AList, LVM_GETHEADER, 0, 0)),
                                                     HDM_GETITEMCOUNT, 0, 0));
  const auto Rows = static_cast<int>(SendMessageW(AList, LVM_GETITEMCOUNT, 0, 0));
  std::vector<std::vector<std::string>> Result;
  for (int R = 0; R < Rows; ++R) {
    std::vector<std::string> Row;
    for (int C = 0; C < Columns; ++C) {
      // The buffer starts zeroed, so a cell that gives no text yields "".
      wchar_t Buf[1024] = {};
      LVITEMW Item{};
      Item.iSubItem = C;
      Item.pszText = Buf;
      Item.cchTextMax = 1024;
      SendMessageW(AList, LVM_GETITEMTEXTW, static_cast<WPARAM>(R), reinterpret_cast<LPARAM>(&Item));
      Row.push_back(WideToUtf8(Buf));
    }
    Result.push_back(Row);
  }
  return Result;
}

int ListSelected(HWND AList) {
  // Starting at -1 searches from the first row, so this is the first selected row, or -1.
  return static_cast<int>(SendMessageW(AList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void ListSelect(HWND AList, int ARow) {
  LVITEMW Item{};
  Item.state = Item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(AList, LVM_SETITEMSTATE, static_cast<WPARAM>(ARow), reinterpret_cast<LPARAM>(&Item));
}

void ListDoubleClick(HWND AList, int ARow) {
  // The row is selected first, so an owner that reads the selection rather than iItem finds the
  // same row.
  ListSelect(AList, ARow);
  // Posted, since the owner may open a modal window in answer: the note must
  // outlive this call.
  static NMITEMACTIVATE Note;
  // The shared note is reset on each call, so no field from an earlier double click carries over.
  Note = {};
  Note.hdr.hwndFrom = AList;
  Note.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(AList));
  Note.hdr.code = NM_DBLCLK;
  Note.iItem = ARow;
  PostMessageW(GetParent(AList), WM_NOTIFY, Note.hdr.idFrom, reinterpret_cast<LPARAM>(&Note));
}

std::vector<std::string> Lines(const std::string& AText) {
  std::vector<std::string> Result;
  size_t Start = 0;
  while (true) {
    const size_t Break = AText.find("\r\n", Start);
    // "a\r\nb\r\n" gives {"a", "b", ""}, and an empty text gives {""}; a lone "\n" does not split.
    Result.push_back(AText.substr(Start, Break == std::string::npos ? std::string::npos : Break - Start));
    if (Break == std::string::npos) break;
    Start = Break + 2;
  }
  return Result;
}

std::string AnswerMessage(TDialogDriver& ADriver, const std::string& ATitle, const std::string& AButton) {
  HWND W = ADriver.WaitFor(ATitle);
  // A failure is already recorded by WaitFor; no button is pressed.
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
        // Posted, so the dialog closes on its own thread while the driver goes on to wait for it.
        PostMessageW(C.Handle, BM_CLICK, 0, 0);
        break;
      }
  }
  // Waiting here keeps the next WaitFor from meeting this window again.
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
    // If several controls match, the last one in creation order is kept.
    if (C.ClassName == "Edit" && GetDlgCtrlID(C.Handle) == FileNameId) NameBox = C.Handle;
    if (C.ClassName == "Button" && GetDlgCtrlID(C.Handle) == IDOK) OpenButton = C.Handle;
  }
  if (!NameBox || !OpenButton) {
    ADriver.Fail("the file-open dialog has no file name box or Open button");
    // Closed, so the modal call on the test's thread can return.
    ADriver.Close(W);
    return false;
  }
  TypeText(NameBox, APath);
  PostMessageW(OpenButton, BM_CLICK, 0, 0);
  // False when the dialog is still showing at the timeout, for instance when it did not accept the
  // path.
  return ADriver.WaitGone(W);
}

SIZE ClientSize(HWND AWnd) {
  RECT R{};
  GetClientRect(AWnd, &R);
  // The client rectangle's left and top are 0, so the size is its right and bottom; after a failed
  // GetClientRect it is {0, 0}.
  return SIZE{R.right - R.left, R.bottom - R.top};
}

}  // namespace mvn::test
