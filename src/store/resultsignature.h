#pragma once
// The second person's signature on a result: table Result_Signature of Results.db, beside table
// Result (whose columns stay as they are), one row a signature, only ever added:
//   Poradi (the signature's number), ID and Datum_Mereni (the result signed), Podepsal (the
//   approver), Cas (ISO 8601 with the UTC offset), Vyznam ("schvaleno" or "zamitnuto"), Duvod
//   (a rejection's reason; empty otherwise), Otisk (the result's content hash when signed).
// The signature is bound to the result's content: its row, the hash of the counts kept with it
// and the verdict it was released with. A result whose content changed after it was signed
// shows its signature as void ("neplatné") and waits for review again.

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "core/station.h"

namespace tessaly {

enum class SignatureMeaning { Approved, Rejected };

struct ResultSignature {
    int resultId = 0;
    QString measured;   // Datum_Mereni of the result signed, as stored
    QString signer;
    QDateTime signedAt; // with its UTC offset
    SignatureMeaning meaning = SignatureMeaning::Approved;
    QString reason;
    QString contentHash;
};

// What the list shows of a result.
enum class ReviewState { Measured, Approved, Rejected, Void };

struct ResultReview {
    ReviewState state = ReviewState::Measured;
    std::optional<ResultSignature> signature;  // the last one given (also when void)
};

// "schvaleno" / "zamitnuto" as stored, and back (anything else: nothing).
QString signatureMeaningKey(SignatureMeaning m);
std::optional<SignatureMeaning> signatureMeaningFromKey(const QString &key);
// "Schváleno k propuštění" / "Zamítnuto".
QString signatureMeaningText(SignatureMeaning m);
// "změřeno", "schváleno", "zamítnuto", "neplatné" (the list's mark).
QString reviewStateText(ReviewState s);
// The signature's time as printed: "12.03.2026 10:15:03 +01:00".
QString signatureTimeText(const QDateTime &when);
// "Schválil: jméno, datum a čas, význam" (a rejection: "Zamítl: ..., důvod: ..."); a void one
// ends with " – NEPLATNÉ (výsledek byl po podpisu změněn)".
QString signatureManifestation(const ResultReview &review);

// The content hash a signature is bound to (SHA-256, hex): the result's row as the audit trail
// images it, the hash of the counts kept with it (empty: none) and its stored verdict (empty:
// none).
QString resultContentHash(const ResultRecord &result, const QString &countsHash,
                          const QJsonObject &verdict);

// The signature as the audit trail keeps it.
QJsonObject signatureJson(const ResultSignature &s);

}  // namespace tessaly
