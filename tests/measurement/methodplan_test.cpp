// The method catalogue: which parts each method asks for, in which order, into which slot, and
// what a STOP in each part leads to.

#include <gtest/gtest.h>

#include "measurement/methodplan.h"

namespace tessaly {
namespace {

// Renders each part as its slot name followed by the number shown, e.g. "S11 H12" for a lower part
// shown as 1 and an upper part shown as 2. The slot's integer value indexes the names table, so
// the table's order must match slot values 0 to 5.
QString slotList(const MeasurementPlan &p)
{
    static const char *names[] = {"S1", "H1", "S2", "H2", "S3", "H3"};
    QStringList out;
    for (const auto &part : p.parts)
        out << QString::fromLatin1(names[int(part.slot)]) + QString::number(part.numberShown);
    return out.join(u' ');
}

// One letter per part, in plan order; any AfterStop other than EndSequence and SkipNext is written
// as N.
QString stops(const MeasurementPlan &p)
{
    QString out;
    for (const auto &part : p.parts)
        out += part.afterStop == AfterStop::EndSequence    ? u'E'
               : part.afterStop == AfterStop::SkipNext     ? u'S'
                                                            : u'N';
    return out;
}

// One digit per part: 1 where going back clears acquisitionState.
QString backClears(const MeasurementPlan &p)
{
    QString out;
    for (const auto &part : p.parts)
        out += part.backClearsAcquisitionState ? u'1' : u'0';
    return out;
}

TEST(MethodPlan, ShapesSlotsStopTableAndWindows)
{
    struct Row {
        int method;
        char plan;
        const char *slotText;  // slot and number shown of each part
        const char *stops;  // E ends, S skips the next part, N next question
        const char *back;   // Zpět clears acquisitionState
        ResultWindowKind window;
    };
    using W = ResultWindowKind;
    // Reading method 3: a STOP in the first lower part skips the next part, which is its upper
    // part. A STOP in the first upper part moves on to the next question. A STOP in either of the
    // last two parts ends the sequence. Going back clears state only in the first two parts.
    const Row rows[] = {
        {1, 'A', "S11 H12", "EE", "00", W::Vysl},
        {2, 'A', "S11 H12", "EE", "00", W::Vysl},
        {3, 'B', "S11 H12 S21 H22", "SNEE", "1100", W::Vysl_67},
        {4, 'B', "S11 H12 S21 H22", "SNEE", "1100", W::Vysl_67},
        {5, 'A', "S11 H12", "EE", "00", W::Vysl},
        {6, 'A', "S11 H12", "EE", "00", W::Vysl},
        {7, 'C', "S11 H12", "EE", "00", W::Vysl},
        {8, 'D', "S11 H12", "EE", "00", W::Vysl},
        {9, 'E', "S11 H12", "EE", "00", W::Vysl},
        {10, 'F', "S11 H12 S21 H22 S31 H32", "SNSNEE", "111111", W::Vysl_10},
        {11, 'G', "S11 S21 S31", "NNE", "111", W::Vysl_10},
        {12, 'H', "S11 S21 S31", "NNE", "111", W::Vysl_10},
        {13, 'J', "S11 S21 S31", "NNE", "111", W::Vysl_10},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.method);
        const MeasurementPlan *p = planForMethod(r.method);
        // ASSERT ends this test on a null plan, so the dereferences below never see one.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->planName, r.plan);
        EXPECT_EQ(slotList(*p), QString::fromLatin1(r.slotText));
        EXPECT_EQ(stops(*p), QString::fromLatin1(r.stops));
        EXPECT_EQ(backClears(*p), QString::fromLatin1(r.back));
        EXPECT_EQ(p->window, r.window);
    }
    // Numbers outside 1 to 13 have no plan; the streamed number names the failing case.
    for (int m : {0, -1, 14, 15, 255})
        EXPECT_EQ(planForMethod(m), nullptr) << m;
}

TEST(MethodPlan, PromptsAndTitles)
{
    // Joins the prompt and the acquisition title with '|', so one comparison checks both. The plan
    // is dereferenced unchecked, so only methods 1 to 13 and existing part indexes may be passed.
    const auto text = [](int m, int i) {
        const SamplePart &p = planForMethod(m)->parts[i];
        return p.prompt + u'|' + p.acquisitionTitle;
    };
    const auto q = [](const char *s) { return QString::fromUtf8(s); };
    // Method 10 composes the strip number right after "č.".
    EXPECT_EQ(text(10, 0), q("Vlož SPODNÍ část chromatogramu č.1 na hrazdu|"
                             "Informace o měření vzorku SPODNÍ č.1"));
    EXPECT_EQ(text(10, 5), q("Vlož HORNÍ část chromatogramu č.3 na hrazdu|"
                             "Informace o měření vzorku HORNÍ č.3"));
    EXPECT_EQ(text(3, 2), q("Vlož SPODNÍ část chromatogramu II. na hrazdu|"
                            "Informace o měření vzorku SPODNÍ II."));
    EXPECT_EQ(text(7, 1), q("Vlož SUPERNATANT do studny|Informace o měření vzorku SUPERNATANT"));
    // The non-aqueous phase keeps its title as the station has always shown it.
    EXPECT_EQ(text(8, 0), q("Vlož NEVODNOU část na hrazdu|Informace o měření vzorku NEVODNÁ čast"));
    EXPECT_EQ(text(8, 1), q("Vlož VODNOU část na hrazdu|Informace o měření vzorku VODNÁ část"));
    EXPECT_EQ(text(9, 1), q("Vlož FILTRÁT na hrazdu|Informace o měření vzorku FILTRÁT"));
    EXPECT_EQ(text(11, 1), q("Vlož STŘEDNÍ část chromatogramu na hrazdu|"
                             "Informace o měření vzorku STŘEDNÍ"));
    EXPECT_EQ(text(12, 2), q("Vlož 3.ELUÁT do měřící polohy|Informace o měření vzorku 3.ELUÁT"));
    EXPECT_EQ(text(13, 2), q("Vlož ZBYTEK V KOLONĚ do měřící polohy|"
                             "Informace o měření vzorku ZBYTEK V KOLONĚ"));
    // Methods 1, 2, 5 and 6 ask the same questions.
    for (int m : {2, 5, 6})
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(text(m, i), text(1, i));
    // Pins method 1's second question to a known text, so the loop above compares the other
    // methods against something already checked.
    EXPECT_EQ(text(1, 1), q("Vlož HORNÍ část chromatogramu na hrazdu|"
                            "Informace o měření vzorku HORNÍ"));
}

TEST(MethodPlan, MethodNames)
{
    // The table must be filled before any lookup; the numbers 0, 14 and -3 come back as "?".
    MethodTable t;
    fillMethodTable(t);
    EXPECT_EQ(methodNameOrUnknown(t, 12), QString::fromUtf8("EXTRAKCE V P.FÁZI I"));
    EXPECT_EQ(methodNameOrUnknown(t, 0), QStringLiteral("?"));
    EXPECT_EQ(methodNameOrUnknown(t, 14), QStringLiteral("?"));
    EXPECT_EQ(methodNameOrUnknown(t, -3), QStringLiteral("?"));
}

}  // namespace
}  // namespace tessaly
