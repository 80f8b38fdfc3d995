#pragma once
// The five instrument values of the service panel (`Text1s` 1 to 5) as rules without a widget:
// how they are shown, how a key changes a field, how the texts become settings, and the texts
// of the panel's lines and of the calibration result.

#include <QString>
#include <array>

#include "core/station.h"

namespace tessaly {

constexpr int kServiceFields = 5;
using ServiceFieldTexts = std::array<QString, kServiceFields>;  // [0] is field 1

// Field labels: 1 HV, 2 right peak boundary, 3 peak centre, 4 left boundary, 5 measuring time.
QString serviceFieldName(int field);   // "HV :", "Pravá hranice píku :" ...
QString serviceFieldUnit(int field);   // "[V]", "[kanál]", "[s]"

// Texts of the fields from the settings, numbers in the general format.
ServiceFieldTexts serviceFieldTexts(const InstrumentSettings &settings);

// Takes the five texts into the settings: each field's leading number; the channel fields and
// the time rounded halves to even. A value that does not fit its field (a channel beyond 32767,
// a time beyond 2147483647 s) changes nothing and gives a Czech description in `error`.
bool applyServiceFields(const ServiceFieldTexts &texts, InstrumentSettings &settings,
                        QString *error = nullptr);

// What a key (on-screen keyboard code: digits 48-57, "." 46, Back 8, Tab 9, Enter 13, Esc 27)
// does to a field's text. Digits and "." are appended, Back removes the last character, Tab and
// every other key change nothing.
enum class FieldKey { Ignored, Changed, Enter, Escape };
FieldKey serviceFieldKey(QString &text, int code);

// "Čas : <real> / <live>" and "N[Imp] = <window> / <header>", numbers in the general format.
QString serviceTimeLine(const SpectrumState &spectra);
QString serviceCountLine(const SpectrumState &spectra);

// "Chyba při čtení spektra !": a spectrum the MCA did not deliver.
QString spectrumReadError();

// Text of the calibration result window for a result flag ("0", "1", "2"; empty for others).
QString calibrationResultText(const QString &flag);
// The MCA reports a calibration done (flag "0") but the final spectrum could not be read, so
// the operator cannot see where the peak now stands: no success is claimed.
QString calibrationUnverifiedText();
// The same window when the MCA did not answer the final calibration-state query.
QString calibrationNoAnswerText();
// The same window when the MCA refused to start the calibration: its reply to "CSZ" held
// "CSZ;busy" (counting already) or "CSZ;E" and a code. Empty when the reply is no refusal.
QString calibrationRefusedText(const QString &reply);

}  // namespace tessaly
