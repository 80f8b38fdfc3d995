#pragma once
// Operator windows answered from a script: the first operator chosen, reasons and PINs taken in
// order (then the defaults), every notice recorded.

#include <QStringList>
#include <deque>

#include "core/operatorwindows.h"

namespace tessaly::test {

class AnsweringOperatorWindows : public OperatorWindows {
public:
    int chosen = 0;                   // list position chosen with "Ok"
    std::deque<QString> reasons;      // then `defaultReason`
    QString defaultReason = QStringLiteral("Testovací měření");
    std::deque<QString> pins;         // "Ok" with each; none left: "Zpět"
    int noRights = 0;
    QStringList reasonTitles;         // what each reason window named
    QStringList notices;

    int chooseOperator(const QStringList &names, int *pos) override
    {
        *pos = chosen;
        return names.isEmpty() ? 2 : 1;
    }
    void showNoRights() override { ++noRights; }
    QString askReason(const QString &title, const QString &, const QStringList &) override
    {
        reasonTitles << title;
        if (reasons.empty())
            return defaultReason;
        const QString r = reasons.front();
        reasons.pop_front();
        return r;
    }
    int askPin(const QString &, QString *pin) override
    {
        if (pins.empty())
            return 2;
        *pin = pins.front();
        pins.pop_front();
        return 1;
    }
    void showNotice(const QString &text) override { notices << text; }
};

}  // namespace tessaly::test
