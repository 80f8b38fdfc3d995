/*
 * Turns each TrailEvent into the code stored in the trail and the Czech name shown to the
 * operator, runs a record change between its trail row and that row's confirmation or abandonment,
 * and supplies Czech texts for a refused change, a missing reason and the reasons offered for a
 * change. runTrailed keeps the order begin, change, then confirm or abandon, so a change never
 * runs before its row has been written.
 */
#include "trail.h"

#include "operatorwindows.h"

namespace tessaly {

QString trailEventCode(TrailEvent event)
{
    switch (event) {
    case TrailEvent::KitCreated: return QStringLiteral("kit_created");
    case TrailEvent::KitChanged: return QStringLiteral("kit_changed");
    case TrailEvent::KitDeleted: return QStringLiteral("kit_deleted");
    case TrailEvent::KitExchanged: return QStringLiteral("kit_exchanged");
    case TrailEvent::ResultStored: return QStringLiteral("result_stored");
    case TrailEvent::ResultDeleted: return QStringLiteral("result_deleted");
    case TrailEvent::SettingsSaved: return QStringLiteral("settings_saved");
    case TrailEvent::Calibration: return QStringLiteral("calibration");
    case TrailEvent::SeriesSaved: return QStringLiteral("series_saved");
    case TrailEvent::Login: return QStringLiteral("login");
    case TrailEvent::LoginFailed: return QStringLiteral("login_failed");
    case TrailEvent::OperatorLocked: return QStringLiteral("operator_locked");
    case TrailEvent::StationCopied: return QStringLiteral("station_copied");
    case TrailEvent::BackupRestored: return QStringLiteral("backup_restored");
    case TrailEvent::ResultSigned: return QStringLiteral("result_signed");
    }
    // Reached only for a value outside the listed enumerators (a cast integer), which is stored as
    // "unknown" rather than as an empty code.
    return QStringLiteral("unknown");
}

QString trailEventText(TrailEvent event)
{
    switch (event) {
    case TrailEvent::KitCreated: return QStringLiteral("Kit založen");
    case TrailEvent::KitChanged: return QStringLiteral("Kit změněn");
    case TrailEvent::KitDeleted: return QStringLiteral("Kit vymazán");
    case TrailEvent::KitExchanged: return QStringLiteral("Kity přečíslovány");
    case TrailEvent::ResultStored: return QStringLiteral("Výsledek uložen");
    case TrailEvent::ResultDeleted: return QStringLiteral("Výsledek vymazán");
    case TrailEvent::SettingsSaved: return QStringLiteral("Nastavení MCA uloženo");
    case TrailEvent::Calibration: return QStringLiteral("Kalibrace");
    case TrailEvent::SeriesSaved: return QStringLiteral("Série měření uložena");
    case TrailEvent::Login: return QStringLiteral("Přihlášení");
    case TrailEvent::LoginFailed: return QStringLiteral("Chybný PIN");
    case TrailEvent::OperatorLocked: return QStringLiteral("Uživatel zablokován");
    case TrailEvent::StationCopied: return QStringLiteral("Data stanice zkopírována na server");
    case TrailEvent::BackupRestored: return QStringLiteral("Záznamy obnoveny ze zálohy");
    case TrailEvent::ResultSigned: return QStringLiteral("Výsledek podepsán");
    }
    // An unlisted value has no Czech name and gives the empty string.
    return QString();
}

TrailedOutcome runTrailed(Trail *trail, const TrailEntry &entry,
                          const std::function<bool()> &change, QString *why)
{
    // With no trail the change runs alone and the outcome is just its result; nothing is recorded.
    if (!trail)
        return change() ? TrailedOutcome::Done : TrailedOutcome::Failed;
    const qint64 row = trail->begin(entry);
    // A row number of 0 or below means begin() wrote nothing; returning before change() is what
    // keeps a change from ever happening without its row, and `why` is filled only when the caller
    // passed one.
    if (row <= 0) {
        if (why)
            *why = trailRefusedText(trail->errorText());
        return TrailedOutcome::Refused;
    }
    if (!change()) {
        // The begun row stays in the trail and abandon() adds its own row after it, so the trail
        // shows a change that was tried and not done.
        trail->abandon(row);
        return TrailedOutcome::Failed;
    }
    trail->confirm(row);
    return TrailedOutcome::Done;
}

QString trailRefusedText(const QString &why)
{
    // The Czech lead sentence, then on its own line the trail's error text exactly as given.
    return QStringLiteral("Změna nebyla provedena: nelze ji zapsat do auditního záznamu.\n")
           + why;
}

QStringList commonResultDeleteReasons()
{
    // Five fixed Czech reasons for deleting a result, always in this order.
    return {QStringLiteral("Chybně zvolený kit"), QStringLiteral("Chybně připravený vzorek"),
            QStringLiteral("Testovací měření"), QStringLiteral("Měření bylo opakováno"),
            QStringLiteral("Porucha přístroje")};
}

QStringList commonKitReasons()
{
    return {QStringLiteral("Oprava překlepu"), QStringLiteral("Nové limity dle SPC"),
            QStringLiteral("Změna metody"), QStringLiteral("Kit se již nepoužívá"),
            QStringLiteral("Duplicitní záznam")};
}

QString reasonMissingText()
{
    return QStringLiteral("Bez udání důvodu nelze záznam změnit ani vymazat.\n"
                          "Akce nebyla provedena.");
}

}  // namespace tessaly
