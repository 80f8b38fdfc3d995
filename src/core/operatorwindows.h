#pragma once
// The two windows of the operator gate: the operator choice (Form10) and the no-rights notice
// (Form12). The station shows real windows; tests plug in a scripted stand-in.

#include <QStringList>

namespace tessaly {

class OperatorWindows {
public:
    virtual ~OperatorWindows() = default;

    // Form10: the operator names in list order, the first one preselected. Returns 1 for "Ok"
    // with the chosen 0-based position in `chosen`, or 2 for "Zavřít".
    virtual int chooseOperator(const QStringList &names, int *chosen) = 0;

    // Form12: "Na vybranou funkci nemáte oprávnění !", closed with "Ok".
    virtual void showNoRights() = 0;
};

}  // namespace tessaly
