#pragma once
// The print selection window (Form11) behind a small interface: the results browser opens it
// and applies every choice the operator makes in it; tests plug in one that answers from a
// script. The real window lives with the results browser (results/printselection.h).

#include <QDate>
#include <QStringList>
#include <functional>

namespace tessaly {

// The six value boxes of the window as the operator left them (not yet corrected: 31 April
// stays 31 here; the browser corrects the day before it queries).
struct PrintSelectionBoxes {
    int fromDay = 1, fromMonth = 1, fromYear = 2000;
    int toDay = 1, toMonth = 1, toYear = 2000;
};

struct PrintSelectionCommand {
    enum class Kind { Apply, All };  // "Ok" and "Vše ..."
    Kind kind = Kind::Apply;
    PrintSelectionBoxes boxes;
    QStringList tickedNames;  // ticked kit names in list order
};

class PrintSelectionDialog {
public:
    virtual ~PrintSelectionDialog() = default;

    // Shows the window modally with `kitNames` in its list and `today` in its six boxes. Every
    // "Ok" and "Vše ..." calls `apply` (the window stays open); returns when "Zavřít" closes it.
    virtual void run(const QStringList &kitNames, const QDate &today,
                     const std::function<void(const PrintSelectionCommand &)> &apply) = 0;
};

}  // namespace tessaly
