/*
 * Describes, for each method 1 to 13, the sample parts to count in order. Each part carries the
 * prompt and title shown, the PartRates field that receives its rate, its part number, what
 * follows a stop, and whether going back clears. buildPlans fills a 14-entry table indexed
 * directly by method number and leaves entry 0 default; planForMethod builds the table once and
 * hands out pointers into it. slotRef and slotValue map a PartSlot to its field, and
 * methodNameOrUnknown reads the method name table, giving "?" for gaps.
 */
#include "methodplan.h"

#include <array>

namespace tessaly {

// Reuses slotRef through const_cast only to read; the float is returned by value and nothing is
// written.
float slotValue(const PartRates &r, PartSlot slot)
{
    return slotRef(const_cast<PartRates &>(r), slot);
}

float &slotRef(PartRates &r, PartSlot slot)
{
    switch (slot) {
    case PartSlot::Spod_1:
        return r.Spod_1;
    case PartSlot::Horn_1:
        return r.Horn_1;
    case PartSlot::Spod_2:
        return r.Spod_2;
    case PartSlot::Horn_2:
        return r.Horn_2;
    case PartSlot::Spod_3:
        return r.Spod_3;
    case PartSlot::Horn_3:
        // Horn_3 breaks out to the single return after the switch, which also serves any PartSlot
        // value not listed.
        break;
    }
    return r.Horn_3;
}

namespace {

QString u(const char *s)
{
    return QString::fromUtf8(s);
}

// backClears defaults to false; plan A and the two-part plans keep it, while plans B, F and the
// three-part plans set it true.
SamplePart part(const char *prompt, const char *title, PartSlot slot, int number, AfterStop after,
                bool backClears = false)
{
    return SamplePart{u(prompt), u(title), slot, number, after, backClears};
}

// Plan A: one strip cut into a lower and an upper part.
QVector<SamplePart> planA()
{
    // Both parts end the sequence after a stop; the lower part is number 1 and goes to Spod_1, and
    // the upper part is number 2 and goes to Horn_1.
    return {part("Vlož SPODNÍ část chromatogramu na hrazdu", "Informace o měření vzorku SPODNÍ",
                 PartSlot::Spod_1, 1, AfterStop::EndSequence),
            part("Vlož HORNÍ část chromatogramu na hrazdu", "Informace o měření vzorku HORNÍ",
                 PartSlot::Horn_1, 2, AfterStop::EndSequence)};
}

// Plan B: two strips, each lower and upper.
QVector<SamplePart> planB()
{
    // Strip I's lower part stops with SkipNext and its upper part with NextQuestion; both parts of
    // strip II end the sequence.
    return {part("Vlož SPODNÍ část chromatogramu I. na hrazdu",
                 "Informace o měření vzorku SPODNÍ I.", PartSlot::Spod_1, 1, AfterStop::SkipNext,
                 true),
            part("Vlož HORNÍ část chromatogramu I. na hrazdu",
                 "Informace o měření vzorku HORNÍ I.", PartSlot::Horn_1, 2,
                 AfterStop::NextQuestion, true),
            part("Vlož SPODNÍ část chromatogramu II. na hrazdu",
                 "Informace o měření vzorku SPODNÍ II.", PartSlot::Spod_2, 1,
                 AfterStop::EndSequence),
            part("Vlož HORNÍ část chromatogramu II. na hrazdu",
                 "Informace o měření vzorku HORNÍ II.", PartSlot::Horn_2, 2,
                 AfterStop::EndSequence)};
}

// Same layout as plan A with other prompts: part 1 into Spod_1 and part 2 into Horn_1, both ending
// the sequence.
QVector<SamplePart> twoParts(const char *p1, const char *t1, const char *p2, const char *t2)
{
    return {part(p1, t1, PartSlot::Spod_1, 1, AfterStop::EndSequence),
            part(p2, t2, PartSlot::Horn_1, 2, AfterStop::EndSequence)};
}

// Plan F: three strips numbered 1 to 3, each lower and upper.
QVector<SamplePart> planF()
{
    static constexpr std::array<PartSlot, 3> lower{PartSlot::Spod_1, PartSlot::Spod_2,
                                                   PartSlot::Spod_3};
    static constexpr std::array<PartSlot, 3> upper{PartSlot::Horn_1, PartSlot::Horn_2,
                                                   PartSlot::Horn_3};
    QVector<SamplePart> parts;
    for (int n = 1; n <= 3; ++n) {
        const QString digit = QString::number(n);
        const bool last = n == 3;
        // Six parts alternate lower then upper. For example, n = 2 gives Spod_2 with SkipNext and
        // Horn_2 with NextQuestion, while n = 3 ends the sequence on both parts.
        parts.push_back(SamplePart{
            u("Vlož SPODNÍ část chromatogramu č.") + digit + u(" na hrazdu"),
            u("Informace o měření vzorku SPODNÍ č.") + digit, lower[std::size_t(n - 1)], 1,
            last ? AfterStop::EndSequence : AfterStop::SkipNext, true});
        parts.push_back(SamplePart{
            u("Vlož HORNÍ část chromatogramu č.") + digit + u(" na hrazdu"),
            u("Informace o měření vzorku HORNÍ č.") + digit, upper[std::size_t(n - 1)], 2,
            last ? AfterStop::EndSequence : AfterStop::NextQuestion, true});
    }
    return parts;
}

QVector<SamplePart> threeParts(const char *p1, const char *t1, const char *p2, const char *t2,
                               const char *p3, const char *t3)
{
    // All three parts are numbered 1 and are stored in the three Spod slots; the first two go on
    // with NextQuestion and the third ends the sequence.
    return {part(p1, t1, PartSlot::Spod_1, 1, AfterStop::NextQuestion, true),
            part(p2, t2, PartSlot::Spod_2, 1, AfterStop::NextQuestion, true),
            part(p3, t3, PartSlot::Spod_3, 1, AfterStop::EndSequence, true)};
}

std::array<MeasurementPlan, 14> buildPlans()
{
    std::array<MeasurementPlan, 14> plans{};
    // set stores a plan at the index of its method. Method 2 is judged only by necistota, methods
    // 3 and 5 by both limits, and the rest by cistota. Methods 1, 2 and 5 to 9 use Vysl, methods 3
    // and 4 use Vysl_67, and methods 10 to 13 use Vysl_10.
    const auto set = [&](int method, char name, QVector<SamplePart> parts,
                         ResultWindowKind window, QVector<Limit> judgedBy) {
        // The index equals the method number, so plans[0] stays value-initialised and
        // planForMethod never returns it.
        plans[std::size_t(method)] =
            MeasurementPlan{method, name, std::move(parts), window, std::move(judgedBy)};
    };
    using W = ResultWindowKind;
    set(1, 'A', planA(), W::Vysl, {Limit::Cistota});
    set(2, 'A', planA(), W::Vysl, {Limit::Necistota});
    set(3, 'B', planB(), W::Vysl_67, {Limit::Cistota, Limit::Necistota});
    set(4, 'B', planB(), W::Vysl_67, {Limit::Cistota});
    set(5, 'A', planA(), W::Vysl, {Limit::Cistota, Limit::Necistota});
    set(6, 'A', planA(), W::Vysl, {Limit::Cistota});
    set(7, 'C',
        twoParts("Vlož SEDIMENT do studny", "Informace o měření vzorku SEDIMENT",
                 "Vlož SUPERNATANT do studny", "Informace o měření vzorku SUPERNATANT"),
        W::Vysl, {Limit::Cistota});
    set(8, 'D',
        twoParts("Vlož NEVODNOU část na hrazdu", "Informace o měření vzorku NEVODNÁ čast",
                 "Vlož VODNOU část na hrazdu", "Informace o měření vzorku VODNÁ část"),
        W::Vysl, {Limit::Cistota});
    set(9, 'E',
        twoParts("Vlož FILTR na hrazdu", "Informace o měření vzorku FILTR",
                 "Vlož FILTRÁT na hrazdu", "Informace o měření vzorku FILTRÁT"),
        W::Vysl, {Limit::Cistota});
    set(10, 'F', planF(), W::Vysl_10, {Limit::Cistota});
    set(11, 'G',
        threeParts("Vlož SPODNÍ část chromatogramu na hrazdu",
                   "Informace o měření vzorku SPODNÍ",
                   "Vlož STŘEDNÍ část chromatogramu na hrazdu",
                   "Informace o měření vzorku STŘEDNÍ",
                   "Vlož HORNÍ část chromatogramu na hrazdu", "Informace o měření vzorku HORNÍ"),
        W::Vysl_10, {Limit::Cistota});
    set(12, 'H',
        threeParts("Vlož 1.ELUÁT do měřící polohy", "Informace o měření vzorku 1.ELUÁT",
                   "Vlož 2.ELUÁT do měřící polohy", "Informace o měření vzorku 2.ELUÁT",
                   "Vlož 3.ELUÁT do měřící polohy", "Informace o měření vzorku 3.ELUÁT"),
        W::Vysl_10, {Limit::Cistota});
    set(13, 'J',
        threeParts("Vlož 1.ELUÁT do měřící polohy", "Informace o měření vzorku 1.ELUÁT",
                   "Vlož 2.ELUÁT do měřící polohy", "Informace o měření vzorku 2.ELUÁT",
                   "Vlož ZBYTEK V KOLONĚ do měřící polohy",
                   "Informace o měření vzorku ZBYTEK V KOLONĚ"),
        W::Vysl_10, {Limit::Cistota});
    return plans;
}

}  // namespace

const MeasurementPlan *planForMethod(int method)
{
    // The function-local static is built once, on the first call, and lives until the program
    // ends, so the returned pointers stay valid.
    static const std::array<MeasurementPlan, 14> plans = buildPlans();
    if (method < 1 || method > 13)
        return nullptr;
    return &plans[std::size_t(method)];
}

QString methodNameOrUnknown(const MethodTable &table, int method)
{
    if (method < 1 || method > 13)
        return QStringLiteral("?");
    // The name table is indexed by method number like the plans; an out-of-range method and an
    // empty name both give "?".
    const QString &name = table[std::size_t(method)];
    return name.isEmpty() ? QStringLiteral("?") : name;
}

QString backgroundAcquisitionTitle()
{
    return QString::fromUtf8("Informace o měření pozadí");
}

}  // namespace tessaly
