// The station on a Czech PC (decimal comma) must measure, judge, store and command the MCA exactly
// as under C: the same purity test runs in two children of this program, one in cs_CZ.UTF-8 and
// one in C, and what each sent, stored, wrote and showed is compared. The kit's limit of 95.5 %
// sits above a purity of about 95.2 %: a limit misread as 95 would let the failing sample pass.

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <clocale>
#include <map>

#include "core/numbers.h"
#include "instrument/settingsfile.h"
#include "store/database.h"
#include "store/resultstore.h"
#include "shell/application.h"
#include "purityrun.h"
#include "support/scripteddialogs.h"
#include "support/simulator.h"
#include "support/tempfolder.h"

namespace tessaly {
namespace {

constexpr char kOutVariable[] = "TESSALY_LOCALE_WORKER_OUT";

// 650.75 V goes to the MCA as twice the voltage: HV=1302 (650 if "." were not read).
const QByteArray kSettings =
    "[RS-232]\r\n1\r\n115200,n,8,1\r\n[Pik kalibrace]\r\n512\r\n490\r\n534\r\n[Cas mereni]\r\n10\r\n"
    "[Cas mereni vzorku]\r\n10\r\n[Cas mereni pozadi]\r\n10\r\n[FWHM]\r\n50\r\n[VN]\r\n 650.75\r\n"
    "[Zesileni]\r\n500.5\r\n[MIN proud]\r\n10\r\n[LLD prah]\r\n20\r\n[ULD prah]\r\n1000\r\n";

using Outcome = std::map<std::string, std::string>;

// What one child reports: "key<TAB>value" lines.
Outcome readOutcome(const QString &path)
{
    Outcome o;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return o;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        const auto tab = line.indexOf(u'\t');
        if (tab > 0)
            o[line.left(tab).toStdString()] =
                line.mid(tab + 1).replace(QStringLiteral("\\n"), QStringLiteral("\n")).toStdString();
    }
    return o;
}

Outcome runChild(const QString &locale, const QString &outPath)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESSALY_TEST_LOCALE"), locale);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QString::fromLatin1(kOutVariable), outPath);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=LocaleWorker.PurityTest")});
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        ADD_FAILURE() << "the " << locale.toStdString() << " child did not finish";
    } else {
        EXPECT_EQ(child.exitCode(), 0) << "the " << locale.toStdString() << " child failed";
    }
    return readOutcome(outPath);
}

// Numbers shown with a decimal comma, written back with a point.
std::string withPoints(const std::string &text)
{
    static const QRegularExpression comma(QStringLiteral("(\\d),(\\d)"));
    return QString::fromStdString(text).replace(comma, QStringLiteral("\\1.\\2")).toStdString();
}

bool hasDecimalComma(const std::string &text)
{
    static const QRegularExpression number(QStringLiteral("\\d,\\d\\d"));
    return QString::fromStdString(text).contains(number);
}

}  // namespace

// One purity test of a kit whose limit a misread would flip; run only as a child of the test
// below, which gives it its locale and where to write what it saw.
TEST(LocaleWorker, PurityTest)
{
    const QString outPath = qEnvironmentVariable(kOutVariable);
    if (outPath.isEmpty())
        GTEST_SKIP() << "started by LocaleE2E.PurityTestIsTheSameUnderCzechAndC";

    test::TempFolder dir;
    dir.write("MCA.CFG", kSettings);
    dir.write("OPAK.CFG", "[Cas mereni]\r\n 60 \r\n[Cas cekani]\r\n 0 \r\n 5 \r\n 0 \r\n"
                          "[Nuklid]\r\n 0 \r\n[STOP cetnost]\r\n 0.5 \r\n");
    dir.write("uzivatel.txt", "Uzivatele\r\nNovak\r\n1111\r\n");
    ASSERT_TRUE(test::Simulator::writeNuklidyDat(dir.file("NUKLIDY.DAT")));
    test::SimulatorOptions o;
    o.script = QStringLiteral("bg:Tc-99m=20;s1:Tc-99m=480;s2:Tc-99m=9520");
    // Each acquisition is over before the station first asks for its spectrum, so the counts
    // are drawn once per acquisition and repeat exactly from run to run.
    o.speed = 100000;
    o.natural = 0;
    test::Simulator sim(dir.path(), o);
    ASSERT_TRUE(sim.isReady()) << sim.errorText().toStdString();

    test::ScriptedDialogs dialogs;
    test::RecordingPlatform platform;
    ASSERT_TRUE(test::createCatalogueWith(dir.path(), test::firstKit(QStringLiteral("Limit"), 1, 95.5f, 4.5f),
                                          dialogs));

    StationProgram program(dir.path(), &dialogs, &platform);
    ASSERT_TRUE(program.start()) << dialogs.texts().join(u'|').toStdString();
    Station &st = program.station();
    ASSERT_TRUE(st.link.mcaConnected());
    st.ops.currentOperator = 1;
    st.ops.operatorName = QStringLiteral("Novak");
    const test::PurityRun run = test::runPurityTest(program.mainWindow(), dialogs);

    ResultStore results;
    ASSERT_TRUE(results.open(databasePath(dir.path(), kResultDatabaseFile)));
    const auto row = results.read(1);
    ASSERT_TRUE(row.has_value());

    QString hvFrame;
    for (const QString &f : sim.frames())
        if (f.startsWith(QStringLiteral("#01SN;HV="))) {
            hvFrame = f;
            break;
        }

    const auto number = [](double v) { return formatFixed(v, 6); };
    std::map<QString, QString> out;
    out["decimalPoint"] = QLocale::system().decimalPoint();
    out["cLibraryPoint"] = QString::fromLatin1(std::localeconv()->decimal_point);
    out["verdict"] = run.verdict;
    out["shown"] = run.shownTexts.join(u'|');
    out["hvFrame"] = hvFrame;
    out["row"] = QStringList{number(row->spod1), number(row->horn1), number(row->spod2),
                             number(row->horn2), number(row->cistota), number(row->necistota),
                             number(row->pozadi), row->nazevKitu, QString::number(row->metoda)}
                     .join(u';');
    out["MCA.CFG"] = QString::fromLatin1(formatInstrumentSettings(st.settings).toHex());
    QFile f(outPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (const auto &[key, value] : out)
        f.write((key + u'\t' + QString(value).replace(u'\n', QStringLiteral("\\n")) + u'\n').toUtf8());
}

TEST(LocaleE2E, PurityTestIsTheSameUnderCzechAndC)
{
    test::TempFolder dir;
    const Outcome czech = runChild(QStringLiteral("cs_CZ.UTF-8"), dir.file("cs.txt"));
    const Outcome c = runChild(QStringLiteral("C"), dir.file("c.txt"));
    ASSERT_FALSE(czech.empty());
    ASSERT_FALSE(c.empty());

    // The Czech child really ran with a decimal comma (scripts/deps.sh makes the locale).
    EXPECT_EQ(czech.at("decimalPoint"), ",");
    EXPECT_EQ(c.at("decimalPoint"), ".");
    EXPECT_EQ(czech.at("cLibraryPoint"), ",") << "cs_CZ.UTF-8 is not installed";

    // About 95.2 % against a limit of 95.5 %: the sample fails in both.
    EXPECT_EQ(czech.at("verdict"), "Vzorek NEVYHOVUJE !");
    EXPECT_EQ(c.at("verdict"), "Vzorek NEVYHOVUJE !");
    EXPECT_EQ(czech.at("hvFrame").rfind("#01SN;HV=1302;", 0), 0u) << czech.at("hvFrame");
    EXPECT_EQ(czech.at("hvFrame"), c.at("hvFrame"));
    EXPECT_EQ(czech.at("row"), c.at("row"));
    EXPECT_NE(czech.at("row").find(";95.500000;4.500000;"), std::string::npos) << czech.at("row");
    EXPECT_EQ(czech.at("MCA.CFG"), c.at("MCA.CFG"));

    // The result window shows the operator's separator, the same numbers otherwise.
    EXPECT_TRUE(hasDecimalComma(czech.at("shown"))) << czech.at("shown");
    EXPECT_FALSE(hasDecimalComma(c.at("shown"))) << c.at("shown");
    EXPECT_EQ(withPoints(czech.at("shown")), c.at("shown"));
}

}  // namespace tessaly
