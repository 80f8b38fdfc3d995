#pragma once
// The method catalogue: for every quality-control method the order in which the operator puts
// the parts of the sample into the detector, the texts that ask for them, the rate slot of
// each part, the result window and the limits that judge the sample. Constant data.

#include <QString>
#include <QVector>

#include "core/resultwindows.h"
#include "core/station.h"

namespace tessaly {

enum class PartSlot { Spod_1, Horn_1, Spod_2, Horn_2, Spod_3, Horn_3 };

float slotValue(const PartRates &rates, PartSlot slot);
float &slotRef(PartRates &rates, PartSlot slot);

// What the sequence does when a part's acquisition was stopped (or failed to run).
enum class AfterStop {
    EndSequence,   // the sequence ends, no result
    NextQuestion,  // the question for the next part follows
    SkipNext,      // the next part is skipped (it keeps 0); the question after it follows
};

struct SamplePart {
    QString prompt;            // middle line of the part's question
    QString acquisitionTitle;  // title of the acquisition window while the part counts
    PartSlot slot;
    int numberShown;           // after "Číslo měření : "
    AfterStop afterStop;
    bool backClearsAcquisitionState;  // Zpět at this question also sets acquisitionState to 0
};

enum class Limit { Cistota, Necistota };

struct MeasurementPlan {
    int method = 0;
    char planName = '?';  // 'A' ... 'J'
    QVector<SamplePart> parts;
    ResultWindowKind window = ResultWindowKind::Vysl;
    QVector<Limit> judgedBy;
};

// The plan of methods 1 to 13; nullptr for any other number (nothing is measured then).
const MeasurementPlan *planForMethod(int method);

// The method name by number, "?" for a number outside 1 to 13.
QString methodNameOrUnknown(const MethodTable &table, int method);

// Title of the acquisition window while the background counts.
QString backgroundAcquisitionTitle();

}  // namespace tessaly
