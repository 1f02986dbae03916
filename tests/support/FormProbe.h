// Reading and working the standard controls of a window from the dialog
// driver's thread, the way a user's clicks and typing would change them.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "support/DialogDriver.h"

namespace mvn::test {

// The descendants of AWnd of one system class ("Edit", "ComboBox",
// "SysListView32"), in creation order.
std::vector<HWND> ControlsOf(TDialogDriver& ADriver, HWND AWnd, const std::string& AClassName);

// The control that has the keyboard focus in AWnd's thread, or nullptr.
HWND FocusOf(HWND AWnd);

// Replaces a text box's text.
void TypeText(HWND AEdit, const std::string& AText);

// A drop-down list's entries and its selected entry (-1 for none).
std::vector<std::string> ComboEntries(HWND ACombo);
int ComboSelected(HWND ACombo);
// Selects an entry and tells the owner, as a pick with the mouse does.
void ComboPick(HWND ACombo, int AIndex);

// A report-view list's cells, row by row, and its selected row (-1 for
// none).
std::vector<std::vector<std::string>> ListRows(HWND AList);
int ListSelected(HWND AList);
// Selects a row (with the focus mark), as a click on it does.
void ListSelect(HWND AList, int ARow);
// A double click on a row, as the list reports it to its owner; posted, so
// the call returns at once.
void ListDoubleClick(HWND AList, int ARow);

// The lines of a multi-line text (split at CR LF).
std::vector<std::string> Lines(const std::string& AText);

// Waits for the message dialog titled ATitle, returns its text and closes it
// with the button captioned AButton (without its "&" marks), or with its
// first button (OK or Yes) when AButton is empty. Empty when it did not
// appear.
std::string AnswerMessage(TDialogDriver& ADriver, const std::string& ATitle, const std::string& AButton = "");

// Answers the system's file-open dialog titled ATitle with the file APath
// (typed into its file name box, then Open). False when it did not appear.
bool AnswerOpenDialog(TDialogDriver& ADriver, const std::string& ATitle, const std::string& APath);

// Client size of a window in pixels.
SIZE ClientSize(HWND AWnd);

}  // namespace mvn::test
