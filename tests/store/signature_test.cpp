// Signatures that approve or reject a stored result: bound to the result's content (a row
// changed behind the station's back voids its signature), refused for the operator who
// measured the result and for a row that changed after it was shown, traced in the audit
// trail, and carried by the CSV export only where asked. Runs on SQLite files and, in the
// suite's server run, on a PostgreSQL server.
#include <QBuffer>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "core/station.h"
#include "store/audittrail.h"
#include "store/database.h"
#include "store/resultexport.h"
#include "store/resultstore.h"
#include "support/scripteddialogs.h"
#include "support/pgserver.h"
#include "support/tempfolder.h"

using namespace tessaly;

namespace {

ResultRecord measuredBy(const QString &who, float purity)
{
    ResultRecord r;
    r.datumMereni = QDateTime(QDate(2026, 3, 12), QTime(9, 30, 0));
    r.uzivatelM = who;
    r.nazevKitu = QStringLiteral("MAG3");
    r.metoda = 1;
    r.nuklid = QStringLiteral("Tc-99m");
    r.spod1 = 120.5f;
    r.horn1 = 3.25f;
    r.cistota = purity;
    return r;
}

}  // namespace

TEST(ResultSignature, BoundToTheContentRefusedToTheMeasurerAndVoidedByAChange)
{
    test::TempFolder folder;
    Station station;
    station.programFolder = folder.path();
    test::ScriptedDialogs dialogs;
    prepareDatabases(station, dialogs);
    AuditTrail trail;
    ASSERT_TRUE(trail.open(databasePath(folder.path(), kAuditDatabaseFile)));
    ResultStore store;
    ASSERT_TRUE(store.open(station.resultsDatabasePath)) << store.errorText().toStdString();
    store.setTrail(&trail);

    ResultRecord first = measuredBy(QStringLiteral("Novák"), 95.5f);
    ResultRecord second = measuredBy(QStringLiteral("Novák"), 80.25f);
    ASSERT_TRUE(store.append(first).has_value());
    ASSERT_TRUE(store.append(second).has_value());
    // Nothing signed yet (and no table yet): both measured.
    for (const ResultReview &r : store.reviewsFor({first, second}))
        EXPECT_EQ(r.state, ReviewState::Measured);

    const QString hash = store.contentHashOf(first);
    ASSERT_EQ(hash.size(), 64);
    // The measurer signs nothing of it; a hash of another content is refused too.
    struct Refusal {
        QString signer, hash, says;
    } refusals[] = {
        {QStringLiteral("Novák"), hash, QStringLiteral("změřil")},
        {QStringLiteral("Dvořák"), QString(64, u'0'), QStringLiteral("mezitím změněn")},
    };
    for (const Refusal &r : refusals) {
        ResultSignature s;
        s.signer = r.signer;
        EXPECT_FALSE(store.sign(first, r.hash, s));
        EXPECT_TRUE(store.errorText().contains(r.says)) << store.errorText().toStdString();
    }
    EXPECT_EQ(store.reviewFor(first).state, ReviewState::Measured);

    ResultSignature approve;
    approve.signer = QStringLiteral("Dvořák");
    approve.meaning = SignatureMeaning::Approved;
    ASSERT_TRUE(store.sign(first, hash, approve)) << store.errorText().toStdString();
    ResultSignature reject;
    reject.signer = QStringLiteral("Dvořák");
    reject.meaning = SignatureMeaning::Rejected;
    reject.reason = QStringLiteral("Nevyhovující čistota");
    ASSERT_TRUE(store.sign(second, store.contentHashOf(second), reject));
    // Signed once: a second signature of a signature that holds is refused.
    ResultSignature again = approve;
    EXPECT_FALSE(store.sign(first, hash, again));

    const QVector<ResultReview> reviews = store.reviewsFor({first, second});
    ASSERT_EQ(reviews[0].state, ReviewState::Approved);
    ASSERT_EQ(reviews[1].state, ReviewState::Rejected);
    const ResultSignature &s = *reviews[0].signature;
    EXPECT_EQ(s.signer, QStringLiteral("Dvořák"));
    EXPECT_EQ(s.contentHash, hash);
    EXPECT_LT(qAbs(s.signedAt.secsTo(QDateTime::currentDateTime())), 60);
    const QString shown = signatureManifestation(reviews[0]);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Schválil: Dvořák, ")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral(", Schváleno k propuštění")));
    EXPECT_TRUE(shown.contains(QRegularExpression(QStringLiteral("\\d\\d:\\d\\d:\\d\\d [+-]\\d\\d:\\d\\d"))))
        << shown.toStdString();
    EXPECT_TRUE(signatureManifestation(reviews[1]).contains(QStringLiteral("důvod: Nevyhovující čistota")));

    // Each signature has its confirmed trail row, naming the signer and the hash signed.
    QVector<TrailRow> rows;
    ASSERT_TRUE(trail.readAll(&rows));
    int signedRows = 0;
    for (const TrailRow &row : rows)
        if (row.event == trailEventCode(TrailEvent::ResultSigned) && row.state == QLatin1String("pending")) {
            ++signedRows;
            EXPECT_EQ(row.operatorName, QStringLiteral("Dvořák"));
        }
    EXPECT_EQ(signedRows, 2);
    const auto history = trail.history(QStringLiteral("result_"), QString::number(first.id));
    ASSERT_FALSE(history.isEmpty());
    EXPECT_EQ(history.back().first.event, trailEventCode(TrailEvent::ResultSigned));
    EXPECT_EQ(history.back().second, TrailOutcome::Confirmed);
    EXPECT_TRUE(history.back().first.newValues.contains(hash));

    // The export carries the signatures in trailing columns only when asked.
    const auto exported = [&](bool withReviews) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        const QVector<ResultRecord> listed{first, second};
        const CsvExportOutcome out = writeResultsCsv(
            buffer, 2,
            [&](int from, int count, QVector<ResultRecord> *rows) {
                *rows = listed.mid(from, count);
                return true;
            },
            QStringLiteral("."), kCsvChunkRows, {},
            withReviews ? CsvReviews([&](const QVector<ResultRecord> &r) { return store.reviewsFor(r); })
                        : CsvReviews());
        EXPECT_TRUE(out.ok);
        return QString::fromUtf8(buffer.data()).split(QStringLiteral("\r\n"));
    };
    const QStringList plain = exported(false);
    EXPECT_TRUE(plain[0].endsWith(QStringLiteral(";Posouzeno")));
    const QStringList marked = exported(true);
    EXPECT_EQ(marked[0], plain[0] + QStringLiteral(";Stav;Podepsal;Cas_Podpisu;Vyznam;Duvod_Zamitnuti"));
    EXPECT_TRUE(marked[1].startsWith(plain[1] + QStringLiteral(";schvaleno;Dvořák;")));
    EXPECT_TRUE(marked[2].endsWith(QStringLiteral(";zamitnuto;Dvořák;") + reviews[1].signature->signedAt.toString(Qt::ISODate)
                                   + QStringLiteral(";Zamítnuto;Nevyhovující čistota")))
        << marked[2].toStdString();

    // The row changed behind the station's back (another program on the file or server): the
    // approval no longer holds, and the result waits for review again.
    if (!folder.serverDatabase().isEmpty()) {
        // On a server the station's own role may not change a stored row: someone with the
        // server's higher rights does it.
        ASSERT_TRUE(test::serverExec(folder.serverDatabase(),
                                     QStringLiteral("UPDATE Result SET Cistota = 99.5 WHERE ID = %1").arg(first.id)));
    } else {
        DatabaseConnection raw;
        ASSERT_TRUE(raw.open(station.resultsDatabasePath, false));
        ASSERT_TRUE(raw.exec(QStringLiteral("UPDATE Result SET Cistota = 99.5 WHERE ID = ?"), {first.id}));
    }
    const std::optional<ResultRecord> changed = store.read(first.id);
    ASSERT_TRUE(changed);
    const ResultReview now = store.reviewFor(*changed);
    EXPECT_EQ(now.state, ReviewState::Void);
    EXPECT_TRUE(signatureManifestation(now).contains(QStringLiteral("NEPLATNÉ")));
    EXPECT_EQ(store.reviewFor(second).state, ReviewState::Rejected);
    // It can be signed again, as it is now.
    ResultSignature renewed;
    renewed.signer = QStringLiteral("Dvořák");
    EXPECT_TRUE(store.sign(*changed, store.contentHashOf(*changed), renewed)) << store.errorText().toStdString();
    EXPECT_EQ(store.reviewFor(*changed).state, ReviewState::Approved);
}
