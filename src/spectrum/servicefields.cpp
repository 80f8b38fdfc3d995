/*
 * Converts between the five service-panel instrument fields and InstrumentSettings, decides what
 * each on-screen keyboard code does to a field's text, and builds the Czech texts of the panel's
 * lines and of the calibration outcome windows. serviceFieldTexts fills the fields,
 * serviceFieldKey edits one field a key at a time, and applyServiceFields checks all five texts
 * before writing any of them into the settings. Field numbers run from 1 to 5, while the text
 * array is indexed from 0.
 */
#include "servicefields.h"

#include "core/numbers.h"

namespace tessaly {

// Any number outside 1 to 5 gives an empty string, and serviceFieldUnit does the same.
QString serviceFieldName(int field)
{
    switch (field) {
    case 1: return QStringLiteral("HV :");
    case 2: return QStringLiteral("Pravá hranice píku :");
    case 3: return QStringLiteral("Střed píku :");
    case 4: return QStringLiteral("Levá hranice píku :");
    case 5: return QStringLiteral("Čas měření :");
    default: return {};
    }
}

QString serviceFieldUnit(int field)
{
    switch (field) {
    case 1: return QStringLiteral("[V]");
    case 2:
    case 3:
    case 4: return QStringLiteral("[kanál]");
    case 5: return QStringLiteral("[s]");
    default: return {};
    }
}

ServiceFieldTexts serviceFieldTexts(const InstrumentSettings &s)
{
    // Order follows the field numbers: HV, right boundary, centre, left boundary, time. The
    // channel values go through float so they share the voltage's general format, while the time
    // is written as a plain integer.
    return {formatGeneral(s.highVoltage), formatGeneral(float(s.peakRight)),
            formatGeneral(float(s.peakCentre)), formatGeneral(float(s.peakLeft)),
            QString::number(s.measureTime)};
}

bool applyServiceFields(const ServiceFieldTexts &texts, InstrumentSettings &settings,
                        QString *error)
{
    // All five values are parsed first and every check runs before the first assignment, so a
    // refusal leaves the settings exactly as they were.
    double v[kServiceFields];
    for (int i = 0; i < kServiceFields; ++i)
        v[i] = typedLeadingNumber(texts[std::size_t(i)]);
    // field is 1-based, hence field - 1 for the text. The error is filled only when a pointer was
    // given, and refuse returns false so each check can return it directly.
    const auto refuse = [&](int field, const QString &range) {
        if (error)
            *error = QStringLiteral("Hodnota \"%1\" v poli %2 %3 je mimo rozsah %4.")
                         .arg(texts[std::size_t(field - 1)], serviceFieldName(field),
                              serviceFieldUnit(field), range);
        return false;
    };
    // The bound is tested on the absolute value, so -1000001 is refused just like 1000001.
    if (std::abs(v[0]) > 1.0e6)
        return refuse(1, QStringLiteral("-1000000 až 1000000"));
    // Fields 2 to 4 are the peak channels held in v[1] to v[3]. They are checked in field order,
    // so only the first one out of range is reported.
    for (int field = 2; field <= 4; ++field)
        if (!fitsInt16(v[field - 1]))
            return refuse(field, QStringLiteral("-32768 až 32767"));
    if (!fitsInt32(v[4]))
        return refuse(5, QStringLiteral("-2147483648 až 2147483647"));

    settings.highVoltage = float(v[0]);
    // Halves round to even: 2.5 becomes 2 and 3.5 becomes 4.
    settings.peakRight = std::int16_t(roundHalfEven(v[1]));
    settings.peakCentre = std::int16_t(roundHalfEven(v[2]));
    settings.peakLeft = std::int16_t(roundHalfEven(v[3]));
    settings.measureTime = std::int32_t(roundHalfEven(v[4]));
    return true;
}

FieldKey serviceFieldKey(QString &text, int code)
{
    // Enter and Esc are decided before any editing, so they never change the text.
    if (code == 13)
        return FieldKey::Enter;
    if (code == 27)
        return FieldKey::Escape;
    if (code == 8) {
        // Back on an empty text counts as Ignored rather than Changed, so the caller does not
        // rewrite the field.
        if (text.isEmpty())
            return FieldKey::Ignored;
        text.chop(1);
        return FieldKey::Changed;
    }
    // A comma is appended as typed, just as digits and "." are.
    if ((code >= '0' && code <= '9') || code == '.' || code == ',') {
        text += QChar(code);
        return FieldKey::Changed;
    }
    return FieldKey::Ignored;  // Tab, letters and everything else
}

QString serviceTimeLine(const SpectrumState &s)
{
    return QStringLiteral("Čas : ") + formatGeneral(float(s.realTime)) + QStringLiteral(" / ")
           + formatGeneral(float(s.liveTime));
}

QString serviceCountLine(const SpectrumState &s)
{
    return QStringLiteral("N[Imp] = ") + QString::number(s.windowCounts) + QStringLiteral(" / ")
           + QString::number(s.headerCounts);
}

QString calibrationResultText(const QString &flag)
{
    const QString end = QStringLiteral("\nProces měření je ukončen !");
    // Flags are compared as whole strings: "00" or " 0" give the empty result.
    if (flag == QLatin1String("0"))
        return QStringLiteral("\n\nKalibrace proběhla úspěšně !") + end;
    if (flag == QLatin1String("1"))
        return QStringLiteral("\n\nPOZOR, kalibrace neproběhla !\nNebyl nalezen pík !") + end;
    if (flag == QLatin1String("2"))
        return QStringLiteral("\n\nPOZOR, kalibrace neproběhla !\n"
                              "výsledné zesílení je mimo povolené meze !")
               + end;
    return {};
}

QString calibrationUnverifiedText()
{
    return QStringLiteral("\n\nPOZOR, kalibraci nelze ověřit !\n"
                          "MCA hlásí dokončenou kalibraci, ale spektrum se nepodařilo přečíst.\n"
                          "Proces měření je ukončen !");
}

QString calibrationNoAnswerText()
{
    return QStringLiteral("\n\nPOZOR, kalibrace neproběhla !\n"
                          "MCA neodpověděl na dotaz na výsledek kalibrace.\n"
                          "Proces měření je ukončen !");
}

QString calibrationRefusedText(const QString &reply)
{
    QString why;
    // busy is tested first, so a reply holding both "CSZ;busy" and "CSZ;E" is reported as busy.
    if (reply.contains(QLatin1String("CSZ;busy"))) {
        why = QStringLiteral("Měření již probíhá, nejdříve proveďte STOP měření.");
    } else if (const qsizetype at = reply.indexOf(QLatin1String("CSZ;E")); at >= 0) {
        // at + 4 skips "CSZ;" and keeps the "E". For example, "CSZ;E12\r\n" becomes "E12" once the
        // line breaks are removed and the text is trimmed.
        QString code = reply.mid(at + 4);
        code.remove(u'\r');
        code.remove(u'\n');
        why = QStringLiteral("MCA hlásí chybu ") + code.trimmed() + u'.';
    } else {
        // An empty result tells the caller that the reply was no refusal.
        return {};
    }
    return QStringLiteral("\n\nPOZOR, kalibrace neproběhla !\nMCA kalibraci nespustil. ") + why
           + QStringLiteral("\nProces měření je ukončen !");
}

QString spectrumReadError()
{
    return QString::fromUtf8("Chyba při čtení spektra !");
}

}  // namespace tessaly
