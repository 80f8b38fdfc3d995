#pragma once
// Names for assistive technology (screen readers, qualification scripts, remote support reach the
// station through the desktop's accessibility interface). Windows name their controls where they
// build them; this fills in what a window leaves out, from what the operator sees:
//  - a button without a caption is named by its tooltip; every control's description is its
//    tooltip;
//  - a window without an accessible name is named by its title text.
// A button with a caption needs no name: assistive technology reads the caption itself, and so
// follows it when the caption changes.

class QApplication;
class QWidget;

namespace tessaly {

// Fills the missing names and descriptions of `window` and of every widget inside it.
void fillAccessibleNames(QWidget *window);

// Keeps every widget of the program named as above: a filter on the application fills a widget's
// names each time it is shown and when its tooltip or title changes. A push or tool button's
// "Press" action, asked for by assistive technology, clicks it on the next turn of the event
// loop, so a button that opens a modal window does not hold the request until it closes.
// Call once at start-up, before the first window is built.
void installAccessibleNaming(QApplication &app);

}  // namespace tessaly
