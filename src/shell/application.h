#pragma once
#include <QApplication>

namespace tessaly {
// Reads the command line (--data-dir DIR), runs the start-up and the event loop.
int runStation(QApplication &app);
}
