/*
 * Compares the result table and the kit catalogue with the images the audit trail recorded for
 * them. checkRecords walks the trail twice: the first pass collects which change rows were later
 * confirmed, and the second replays each pending change row into a per-number Image, swapping kit
 * images when a confirmed exchange row is met. It then reads every result and kit and judges each
 * against its confirmed image, accepting a match with the unconfirmed image instead. It also
 * reports trailed records that are gone and checks each result's stored rates against its kept
 * counts. recordCheckText turns the outcome into Czech text.
 */
#include "recordcheck.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cmath>
#include <optional>

#include "core/trail.h"
#include "store/kitcatalogue.h"
#include "store/resultstore.h"
#include "store/resultverdict.h"
#include "verdict/evaluation.h"
#include "verdict/uncertainty.h"

namespace tessaly {

namespace {

// The images of one kind of record by its number: the last confirmed one, and the change made
// after it that the station could not confirm (it may have gone through before it stopped).
struct Image {
    // Unset until a confirmed row for this number is replayed, so an unset value and a deletion
    // image are told apart.
    std::optional<QJsonObject> confirmed;  // empty object: the record was deleted
    // The latest pending change still without confirmation; it is reset as soon as a later
    // confirmed row for the same number is applied.
    std::optional<QJsonObject> unconfirmed;
};

// Text that is not a JSON object gives an empty object here, which the check then reads the same
// way as a deletion image.
QJsonObject parse(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// The keys of `image` that `record` holds otherwise (the record's own keys, the ID left out:
// the number is where the image is kept).
QStringList differences(const QJsonObject &image, const QJsonObject &record)
{
    QStringList keys;
    // Walks the record's own keys; a key the image lacks reads as an undefined value and therefore
    // differs.
    for (auto it = record.begin(); it != record.end(); ++it) {
        if (it.key() == QLatin1String("ID"))
            continue;
        const QJsonValue was = image.value(it.key());
        const QJsonValue is = it.value();
        // Numbers are compared at float precision, so a value kept as a double in the trail still
        // matches the same value read back through a float field, e.g. 0.1 against
        // 0.100000001490116.
        const bool same = was.isDouble() && is.isDouble()
                              ? float(was.toDouble()) == float(is.toDouble())
                              : was == is;
        if (!same)
            keys << it.key();
    }
    // Keys only the image holds also count, except the ID and the three keys kept beside the row
    // (counts hash, verdict, origin), which the caller compares on its own.
    for (auto it = image.begin(); it != image.end(); ++it)
        if (!record.contains(it.key()) && it.key() != QLatin1String("ID")
            && it.key() != QLatin1String(kCountsHashKey) && it.key() != QLatin1String(kVerdictKey)
            && it.key() != QLatin1String(kOriginKey))
            keys << it.key();
    return keys;
}

// The stored rates of a result against those its counts give: each measured part N/t - B, the
// background B the mean of its repetitions. Empty when they agree.
QStringList ratesAgainstCounts(const ResultRecord &r, const PassRawData &raw)
{
    // When no uncertainty can be derived from the counts, there is nothing to compare and no part
    // is reported.
    const std::optional<RateUncertainty> u = rateUncertainty(raw, r.pozadi);
    if (!u)
        return {};
    QStringList off;
    auto check = [&](const char *name, double stored, double counted) {
        // The tolerance is relative above magnitude 1 and absolute below it: a counted 500 allows
        // up to 0.5 off, while a counted 0.2 allows only 0.001.
        if (std::fabs(stored - counted) > 1e-3 * std::max(1.0, std::fabs(counted)))
            off << QLatin1String(name);
    };
    // The background is compared only when background repetitions were counted.
    if (!raw.background.empty())
        check("Pozadi", r.pozadi, u->background);
    // Labels are indexed by slot, in the same order that slotValues and the uncertainty arrays
    // use.
    const char *const names[kPartSlots] = {"Spod_1", "Horn_1", "Spod_2", "Horn_2", "Spod_3", "Horn_3"};
    const SlotValues stored = slotValues(ratesOf(r));
    // A slot that was not measured must be stored as 0 to agree.
    for (int i = 0; i < kPartSlots; ++i)
        check(names[i], stored[std::size_t(i)],
              u->measured[std::size_t(i)] ? u->rate[std::size_t(i)] : 0.0);
    return off;
}

QString resultName(int id)
{
    return QStringLiteral("výsledek č. %1").arg(id);
}

QString kitName(int id)
{
    return QStringLiteral("kit č. %1").arg(id);
}

}  // namespace

// Wraps the in-memory rows as a walk that always succeeds and can be repeated, which the two-pass
// check needs.
RecordCheck checkRecords(const QVector<TrailRow> &trail, ResultStore &results, KitCatalogue &kits)
{
    return checkRecords(
        [&trail](const std::function<void(const TrailRow &)> &visit) {
            for (const TrailRow &row : trail)
                visit(row);
            return true;
        },
        results, kits);
}

RecordCheck checkRecords(const TrailWalk &walk, ResultStore &results, KitCatalogue &kits)
{
    RecordCheck check;
    // Which change rows were confirmed.
    QSet<qint64> confirmed;
    // First pass: each row in state confirmed names, through refersTo, the change row it confirms.
    if (!walk([&confirmed](const TrailRow &row) {
            if (row.state == QLatin1String("confirmed"))
                confirmed.insert(row.refersTo);
        })) {
        check.why = QStringLiteral("auditní záznam nelze přečíst");
        return check;
    }
    QHash<int, Image> resultImages, kitImages;
    // A confirmed row replaces the confirmed image and drops any older pending one; an unconfirmed
    // row only overwrites the pending slot, so the last row in trail order wins.
    auto apply = [&](QHash<int, Image> &images, int id, const TrailRow &row, const QJsonObject &image) {
        Image &slot = images[id];
        if (confirmed.contains(row.id)) {
            slot.confirmed = image;
            slot.unconfirmed.reset();
        } else {
            slot.unconfirmed = image;
        }
    };
    const QString resultStored = trailEventCode(TrailEvent::ResultStored);
    const QString resultDeleted = trailEventCode(TrailEvent::ResultDeleted);
    const QString kitCreated = trailEventCode(TrailEvent::KitCreated);
    const QString kitChanged = trailEventCode(TrailEvent::KitChanged);
    const QString kitDeleted = trailEventCode(TrailEvent::KitDeleted);
    const QString kitExchanged = trailEventCode(TrailEvent::KitExchanged);
    QDateTime trailStart;
    const bool walked = walk([&](const TrailRow &row) {
        // The first row's time marks the start of the trail; results measured earlier are not
        // expected to have images.
        if (!trailStart.isValid())
            trailStart = QDateTime::fromString(row.time, Qt::ISODate);
        // Only pending change rows are replayed here; the confirmation rows were used in the first
        // pass.
        if (row.state != QLatin1String("pending"))
            return;
        bool ok = false;
        // Rows whose record number is not an integer are skipped, except an exchange, whose
        // recordId is a pair "a,b".
        const int id = row.recordId.toInt(&ok);
        if (row.event == resultStored && ok)
            apply(resultImages, id, row, parse(row.newValues));
        else if (row.event == resultDeleted && ok)
            apply(resultImages, id, row, QJsonObject{});
        else if ((row.event == kitCreated || row.event == kitChanged) && ok)
            apply(kitImages, id, row, parse(row.newValues));
        else if (row.event == kitDeleted && ok)
            apply(kitImages, id, row, QJsonObject{});
        else if (row.event == kitExchanged && confirmed.contains(row.id)) {
            // Two kits exchanged their numbers: their images go with them.
            const QStringList pair = row.recordId.split(u',');
            if (pair.size() == 2) {
                const int a = pair[0].toInt(), b = pair[1].toInt();
                // With kits 3 and 7 exchanged, the image kept under 3 is afterwards judged against
                // the row now numbered 7. operator[] creates empty entries for unseen numbers, and
                // later these are treated like no entry at all.
                std::swap(kitImages[a], kitImages[b]);
            }
        }
    });
    if (!walked) {
        check.why = QStringLiteral("auditní záznam nelze přečíst");
        return check;
    }

    QVector<ResultRecord> rows;
    ResultFilter all;
    all.order = ResultFilter::Order::ById;
    // All results ordered by ID, with no filter applied.
    if (!results.select(all, &rows)) {
        check.why = results.errorText();
        return check;
    }
    // Reads the kit table again so the check sees the file rather than rows held earlier.
    if (!kits.refresh()) {
        check.why = kits.errorText();
        return check;
    }
    // From here on the outcome counts as readable, whatever findings follow.
    check.readable = true;
    for (const ResultRecord &r : rows) {
        ++check.results;
        const auto it = resultImages.constFind(r.id);
        const std::optional<StoredRawData> raw = results.readRaw(r.id, false);
        const std::optional<ReleasedVerdict> verdict = results.readVerdict(r.id);
        const std::optional<RecordOrigin> origin = results.readOrigin(r.id);
        QJsonObject record = resultJson(r);
        // A result without an image is excused only when there is no trail, or when it has a valid
        // measurement date earlier than the trail's first row; any other result is named.
        if (it == resultImages.constEnd() || (!it->confirmed && !it->unconfirmed)) {
            // Stored before the trail was kept (or no trail kept yet): counted, not named.
            if (!trailStart.isValid() || (r.datumMereni.isValid() && r.datumMereni < trailStart))
                ++check.olderThanTrail;
            else
                check.findings.append({resultName(r.id), QStringLiteral("nemá záznam v auditu")});
            continue;
        }
        // A missing image gives "–" and a deletion image gives "smazán"; both are non-empty, so
        // both count as mismatches.
        auto judged = [&](const std::optional<QJsonObject> &image) -> QStringList {
            if (!image)
                return {QStringLiteral("–")};
            if (image->isEmpty())
                return {QStringLiteral("smazán")};
            QStringList diff = differences(*image, record);
            // The counts kept with it and the verdict it was released with.
            const QString keptHash = image->value(QLatin1String(kCountsHashKey)).toString();
            // A kept counts hash is compared with the hash of the counts stored now; an image
            // without a hash skips this comparison.
            if (!keptHash.isEmpty() && keptHash != results.countsHashOf(r.id))
                diff << QStringLiteral("impulzy");
            if (image->contains(QLatin1String(kVerdictKey))) {
                const std::optional<ReleasedVerdict> was =
                    verdictFromJson(image->value(QLatin1String(kVerdictKey)));
                // Verdicts are compared in their JSON form; a missing current verdict or an
                // unreadable kept one counts as a difference.
                if (!verdict || !was || verdictJson(*verdict) != verdictJson(*was))
                    diff << QStringLiteral("verdikt");
            }
            // The station and the MCA it was measured with.
            if (image->contains(QLatin1String(kOriginKey))) {
                const QJsonObject was = image->value(QLatin1String(kOriginKey)).toObject();
                if (!origin || was.value(QStringLiteral("Stanice")).toString() != origin->station
                    || was.value(QStringLiteral("MCA")).toString() != origin->mcaSerial)
                    diff << QStringLiteral("původ");
            }
            return diff;
        };
        const QStringList againstConfirmed = judged(it->confirmed);
        // A result passes if it matches its confirmed image or, failing that, the pending change
        // the station may have completed before stopping: with a confirmed Cistota of 95, a
        // pending change to 97 and a row holding 97, there is no finding.
        if (!againstConfirmed.isEmpty() && !(it->unconfirmed && judged(it->unconfirmed).isEmpty())) {
            // The confirmed image is a deletion, yet the row is still in the table.
            if (it->confirmed && it->confirmed->isEmpty())
                check.findings.append({resultName(r.id), QStringLiteral("je v tabulce, ač byl smazán")});
            else
                check.findings.append({resultName(r.id),
                                       QStringLiteral("liší se od auditního záznamu (%1)")
                                           .arg(againstConfirmed.join(QStringLiteral(", ")))});
            continue;
        }
        // Rates are checked only for results that passed the image comparison and have kept raw
        // counts.
        if (raw) {
            const QStringList off = ratesAgainstCounts(r, raw->raw);
            if (!off.isEmpty())
                check.findings.append({resultName(r.id),
                                       QStringLiteral("četnosti neodpovídají uloženým impulzům (%1)")
                                           .arg(off.join(QStringLiteral(", ")))});
        }
    }
    // A result the trail holds as stored that is not in the table any more.
    QSet<int> present;
    for (const ResultRecord &r : rows)
        present.insert(r.id);
    // A number whose confirmed image is not a deletion but is absent from the table is reported,
    // unless a pending deletion may have gone through.
    for (auto it = resultImages.constBegin(); it != resultImages.constEnd(); ++it)
        if (!present.contains(it.key()) && it->confirmed && !it->confirmed->isEmpty()
            && !(it->unconfirmed && it->unconfirmed->isEmpty()))
            check.findings.append({resultName(it.key()), QStringLiteral("chybí v tabulce výsledků")});

    QSet<int> kitsPresent;
    // Kits have no pre-trail allowance: every kit without an image is named.
    for (const KitRecord &k : kits.rows()) {
        ++check.kits;
        kitsPresent.insert(k.id);
        const auto it = kitImages.constFind(k.id);
        if (it == kitImages.constEnd() || (!it->confirmed && !it->unconfirmed)) {
            check.findings.append({kitName(k.id), QStringLiteral("nemá záznam v auditu")});
            continue;
        }
        const QJsonObject record = kitJson(k);
        // Kits are compared on their fields alone; no counts, verdict or origin are kept with
        // their images.
        auto diff = [&](const std::optional<QJsonObject> &image) -> QStringList {
            if (!image)
                return {QStringLiteral("–")};
            if (image->isEmpty())
                return {QStringLiteral("smazán")};
            return differences(*image, record);
        };
        const QStringList againstConfirmed = diff(it->confirmed);
        if (!againstConfirmed.isEmpty() && !(it->unconfirmed && diff(it->unconfirmed).isEmpty()))
            check.findings.append({kitName(k.id), QStringLiteral("liší se od auditního záznamu (%1)")
                                                      .arg(againstConfirmed.join(QStringLiteral(", ")))});
    }
    // Same rule as for results: a confirmed, not deleted kit image without a row is missing,
    // unless a pending deletion may explain it.
    for (auto it = kitImages.constBegin(); it != kitImages.constEnd(); ++it)
        if (!kitsPresent.contains(it.key()) && it->confirmed && !it->confirmed->isEmpty()
            && !(it->unconfirmed && it->unconfirmed->isEmpty()))
            check.findings.append({kitName(it.key()), QStringLiteral("chybí v katalogu kitů")});
    return check;
}

// At most `listed` findings are spelled out and the rest are counted: 15 findings with listed at
// 12 give 12 lines and "… a dalších 3". The pre-trail count is appended whenever it is non-zero.
QString recordCheckText(const RecordCheck &check, int listed)
{
    if (!check.readable)
        return QStringLiteral("Záznamy nelze zkontrolovat: %1").arg(check.why);
    QString text;
    if (check.findings.isEmpty())
        text = QStringLiteral("Záznamy odpovídají auditu (výsledků: %1, kitů: %2).")
                   .arg(check.results)
                   .arg(check.kits);
    else {
        text = QStringLiteral("Záznamy NEODPOVÍDAJÍ auditu (nálezů: %1):").arg(check.findings.size());
        for (qsizetype i = 0; i < check.findings.size() && i < listed; ++i)
            text += QStringLiteral("\n") + check.findings[i].record + QStringLiteral(": ")
                    + check.findings[i].what;
        if (check.findings.size() > listed)
            text += QStringLiteral("\n… a dalších %1").arg(check.findings.size() - listed);
    }
    if (check.olderThanTrail > 0)
        text += QStringLiteral("\nVýsledků uložených před začátkem auditu (bez záznamu): %1")
                    .arg(check.olderThanTrail);
    return text;
}

}  // namespace tessaly
