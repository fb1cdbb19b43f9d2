// How an error reaches the user: one modal error box per error, captioned with the
// application title. The box can be replaced (tests capture the text instead of blocking).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QString>

class QMessageBox;

namespace velmora {

// The title derived from a program file's path: the name without its folder, cut at its
// first ".", first character unchanged and the rest in lower case ("PLATES.EXE" -> "Plates").
QString ApplicationTitleFrom(const QString& programPath);
// The title of this program, from the running executable's file name.
QString ApplicationTitle();

// Receives the caption and the text of an error box.
using ErrorDisplay = std::function<void(const QString& caption, const QString& text)>;

// Installs display as the error box and returns the one it replaces. An empty function
// restores the modal message box.
ErrorDisplay SetErrorDisplay(ErrorDisplay display);

// The modal error box, not yet shown: a dialog with a close button only, at least as wide
// as a window manager needs to show its whole caption, never wider than the screen.
std::unique_ptr<QMessageBox> MakeErrorBox(const QString& caption, const QString& text);

// Shows an error's message (the period rule applied) in the error box and returns when it
// has been dismissed.
void ShowError(const std::string& message);

}  // namespace velmora
