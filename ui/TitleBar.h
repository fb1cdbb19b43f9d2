// What a dialog's title bar offers where a window manager reads less than the hints say.
#pragma once

class QWidget;

namespace velmora {

// Openbox takes a dialog's close button from its Motif hints but not the absence of the
// minimise and maximise buttons: it gives every dialog both. Under openbox this marks
// window, before it is first shown, as a torn-off toolbar, the one type openbox decorates
// with a title and a close button only, and as a dialog for anyone reading on. Elsewhere,
// and on platforms other than X11, it does nothing: the hints suffice there.
void OnlyCloseOnTitleBar(QWidget& window);

}  // namespace velmora
