// The windows as the operator sees them: every caption fits its control (nothing cut off), and
// a picture of each window is kept in the build folder (look/*.png) to be looked at.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>

#include "ui/stationfonts.h"
#include "measurement/measurementdialogs.h"
#include "measurement/questionwindow.h"
#include "shell/mainwindow.h"
#include "support/scripteddialogs.h"

using namespace tessaly;

namespace {

// Names of the single-line texts of `w` that do not fit their control.
QStringList cutTexts(QWidget *w)
{
    QStringList cut;
    for (QLabel *l : w->findChildren<QLabel *>()) {
        if (l->text().isEmpty() || l->wordWrap() || !l->isVisibleTo(w))
            continue;
        const int need = l->fontMetrics().horizontalAdvance(l->text());
        if (need > l->contentsRect().width() || l->fontMetrics().height() > l->height())
            cut << l->objectName() + ": " + l->text();
    }
    for (QAbstractButton *b : w->findChildren<QAbstractButton *>()) {
        if (b->text().isEmpty() || !b->isVisibleTo(w))
            continue;
        if (b->fontMetrics().horizontalAdvance(b->text()) + 8 > b->width())
            cut << b->objectName() + ": " + b->text();
    }
    return cut;
}

void keepPicture(QWidget *w, const QString &name)
{
    const QString dir = QStringLiteral(TESSALY_BINARY_DIR "/look");
    QDir().mkpath(dir);
    w->grab().save(dir + u'/' + name + QStringLiteral(".png"));
}

}  // namespace

TEST(Look, MainWindowTextsFit)
{
    test::ScriptedDialogs dialogs;
    Station st;
    st.dialogs = &dialogs;
    MainWindow w(st);
    w.setOperatorName(QStringLiteral("Zdeňka Nováková"));
    w.show();
    w.tick();
    w.showKitPanel();
    EXPECT_TRUE(cutTexts(&w).isEmpty()) << cutTexts(&w).join("; ").toStdString();
    keepPicture(&w, "Form1");
}

TEST(Look, DialogTextsFit)
{
    QuestionWindow q;
    q.setTitle(QStringLiteral("Měření vzorku"));
    q.setText(QStringLiteral("Vložte do detektoru spodní část stripu č. 1\na stiskněte START."));
    q.setCaptions(QStringLiteral("START"), QStringLiteral("Zpět"));
    q.show();
    EXPECT_TRUE(cutTexts(&q).isEmpty()) << cutTexts(&q).join("; ").toStdString();
    keepPicture(&q, "Form7-question");
    q.setSingleButton(QStringLiteral("Ok"));
    keepPicture(&q, "Form7-message");
    // The longest titles the station gives its question window fit whole.
    for (const char *title : {"Zrušení záznamu Výsledku Měření z databáze",
                              "Zrušení záznamu KITU z databáze", "Editace záznamu KITU"}) {
        q.setTitle(QString::fromUtf8(title));
        EXPECT_TRUE(cutTexts(&q).isEmpty()) << cutTexts(&q).join("; ").toStdString();
    }

    BackgroundDialog b;
    b.show();
    EXPECT_TRUE(cutTexts(&b).isEmpty()) << cutTexts(&b).join("; ").toStdString();
    keepPicture(&b, "Form8");

    SampleTimeDialog s(20);
    s.show();
    EXPECT_TRUE(cutTexts(&s).isEmpty()) << cutTexts(&s).join("; ").toStdString();
    keepPicture(&s, "Form9");
}

// Every text of the main window in the station's family, bold ones too, with every Czech letter
// in the font itself (no fallback font with other metrics); the families the reports and the
// result windows name are still there beside it, and the generic names lead to the same fonts
// the station's layout was checked with.
TEST(Look, ScreensAreDrawnInTheStationFontWithEveryCzechLetter)
{
    test::ScriptedDialogs dialogs;
    Station st;
    st.dialogs = &dialogs;
    MainWindow w(st);
    w.show();
    QStringList seen;
    for (QWidget *c : w.findChildren<QWidget *>()) {
        const QFontInfo info(c->font());
        EXPECT_EQ(info.family(), stationFontFamily()) << c->objectName().toStdString();
        seen << QString::number(info.bold());
    }
    EXPECT_TRUE(seen.contains("1") && seen.contains("0")) << "bold and regular texts both checked";

    const QString czech = QStringLiteral("áčďéěíňóřšťúůýžÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ°µ");
    for (bool bold : {false, true}) {
        QFont f(stationFontFamily(), 12);
        f.setBold(bold);
        const QFontMetrics m(f);
        for (const QChar ch : czech)
            EXPECT_TRUE(m.inFontUcs4(ch.unicode())) << QString(ch).toStdString() << " bold " << bold;
    }
    for (const char *family : {"Liberation Sans", "Liberation Serif"})
        EXPECT_TRUE(QFontDatabase::hasFamily(QString::fromLatin1(family))) << family;
    const struct {
        const char *asked;
        const char *given;
    } generic[] = {{"Sans Serif", "DejaVu Sans"}, {"sans-serif", "DejaVu Sans"},
                   {"monospace", "DejaVu Sans Mono"}, {"Liberation Serif", "Liberation Serif"}};
    for (const auto &g : generic) {
        QFont f(QString::fromLatin1(g.asked), 10);
        EXPECT_EQ(QFontInfo(f).family(), QString::fromLatin1(g.given)) << g.asked;
    }
}
