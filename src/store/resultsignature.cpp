/*
 * Maps signature meanings and review states to the keys stored in Result_Signature and to the
 * Czech texts printed or listed, and computes the content hash that a signature is bound to.
 * resultContentHash feeds SHA-256 with the result row's audit-trail JSON, the counts hash and the
 * verdict JSON, with a zero byte between the parts. signatureManifestation builds the printed line
 * from signatureMeaningText and signatureTimeText. signatureJson gives the image the audit trail
 * keeps of a signature.
 */
#include "resultsignature.h"

#include <QCryptographicHash>
#include <QJsonDocument>

#include "store/audittrail.h"
#include "store/database.h"

namespace tessaly {

QString signatureMeaningKey(SignatureMeaning m)
{
    // Approved gives "schvaleno" and every other value gives "zamitnuto"; with the two
    // enumerators, that other value is Rejected.
    return m == SignatureMeaning::Approved ? QStringLiteral("schvaleno") : QStringLiteral("zamitnuto");
}

// Any key other than the two stored ones gives nothing; the readers of Result_Signature skip such
// a row.
std::optional<SignatureMeaning> signatureMeaningFromKey(const QString &key)
{
    if (key == QLatin1String("schvaleno"))
        return SignatureMeaning::Approved;
    if (key == QLatin1String("zamitnuto"))
        return SignatureMeaning::Rejected;
    return std::nullopt;
}

QString signatureMeaningText(SignatureMeaning m)
{
    return m == SignatureMeaning::Approved ? QStringLiteral("Schváleno k propuštění")
                                           : QStringLiteral("Zamítnuto");
}

QString reviewStateText(ReviewState s)
{
    switch (s) {
    case ReviewState::Measured: return QStringLiteral("změřeno");
    case ReviewState::Approved: return QStringLiteral("schváleno");
    case ReviewState::Rejected: return QStringLiteral("zamítnuto");
    case ReviewState::Void: return QStringLiteral("neplatné");
    }
    // Reached only for a value outside the four enumerators, and gives an empty text.
    return {};
}

QString signatureTimeText(const QDateTime &when)
{
    // The offset always written out: a paper read in another season still tells the hour.
    const int offset = when.offsetFromUtc();
    // The offset is in seconds, so its absolute value is split into hours and minutes. For
    // example, 3600 gives 60 minutes and "+01:00", and -19800 gives 330 minutes and "-05:30".
    const int minutes = std::abs(offset) / 60;
    return when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
           + QStringLiteral(" %1%2:%3")
                 .arg(QChar(offset < 0 ? u'-' : u'+'))
                 .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                 .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString signatureManifestation(const ResultReview &review)
{
    // Without a signature there is nothing to print, whatever the state.
    if (!review.signature)
        return {};
    const ResultSignature &s = *review.signature;
    QString text = (s.meaning == SignatureMeaning::Approved ? QStringLiteral("Schválil: ")
                                                            : QStringLiteral("Zamítl: "))
                   + s.signer + QStringLiteral(", ") + signatureTimeText(s.signedAt)
                   + QStringLiteral(", ") + signatureMeaningText(s.meaning);
    // A reason is printed only for a rejection that has one; an approval's reason is never shown.
    if (s.meaning == SignatureMeaning::Rejected && !s.reason.isEmpty())
        text += QStringLiteral(", důvod: ") + s.reason;
    // A void review still names who signed and what they meant, and the notice follows it.
    if (review.state == ReviewState::Void)
        text += QStringLiteral(" – NEPLATNÉ (výsledek byl po podpisu změněn)");
    return text;
}

QString resultContentHash(const ResultRecord &result, const QString &countsHash,
                          const QJsonObject &verdict)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(QJsonDocument(resultJson(result)).toJson(QJsonDocument::Compact));
    // A zero byte marks where each part ends, so text moved from the row image into the counts
    // hash changes the bytes that are hashed.
    h.addData(QByteArrayView("\0", 1));
    h.addData(countsHash.toLatin1());
    h.addData(QByteArrayView("\0", 1));
    // An empty verdict adds nothing after the last separator; an empty counts hash likewise adds
    // nothing between the two separators.
    if (!verdict.isEmpty())
        h.addData(QJsonDocument(verdict).toJson(QJsonDocument::Compact));
    // The 32 bytes of the digest are written as 64 lowercase hex characters, the form stored in
    // Otisk and compared by the readers.
    return QString::fromLatin1(h.result().toHex());
}

// The keys name the columns of Result_Signature, except Poradi, which is given when the signature
// is stored.
QJsonObject signatureJson(const ResultSignature &s)
{
    return QJsonObject{{QStringLiteral("ID"), s.resultId},
                       {QStringLiteral("Datum_Mereni"), s.measured},
                       {QStringLiteral("Podepsal"), s.signer},
                       {QStringLiteral("Cas"), s.signedAt.toString(Qt::ISODate)},
                       {QStringLiteral("Vyznam"), signatureMeaningKey(s.meaning)},
                       {QStringLiteral("Duvod"), s.reason},
                       {QStringLiteral("Otisk"), s.contentHash}};
}

}  // namespace tessaly
