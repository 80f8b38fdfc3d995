// demo-kits FOLDER: creates kit.db and Results.db in FOLDER where missing and, when the kit
// catalogue is empty, stores a few sample Tc-99m and I-131 kits. An existing catalogue with
// kits is left as it is.
#include <QCoreApplication>
#include <QTextStream>

#include "core/dialogs.h"
#include "core/station.h"
#include "store/audittrail.h"
#include "store/database.h"
#include "store/kitcatalogue.h"

namespace {

// Errors go to the terminal: the demo folder is laid out before any window exists.
class ConsoleDialogs : public tessaly::Dialogs {
public:
    int askQuestion(const QString &, const QString &text, const QString &, const QString &) override
    {
        say(text);
        return 2;
    }
    void showMessage(const QString &, const QString &text, bool) override { say(text); }
    void messageBox(tessaly::MessageIcon, const QString &text, const QString &) override
    {
        say(text);
        failed = true;
    }
    tessaly::BackgroundChoice askBackground() override { return {}; }
    tessaly::SampleChoice askSampleTime(int s) override { return {2, s}; }
    void showAcquisition(const QString &, const QString &, std::function<void()>) override {}
    void closeAcquisition() override {}
    QString saveFileName(const QString &, const QString &, const QString &, const QString &) override
    {
        return {};
    }
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
    bool failed = false;

private:
    static void say(const QString &text) { QTextStream(stderr) << "demo-kits: " << text << '\n'; }
};

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        QTextStream(stderr) << "usage: demo-kits FOLDER\n";
        return 2;
    }
    ConsoleDialogs dialogs;
    tessaly::Station station;
    station.programFolder = args.at(1);
    tessaly::prepareDatabases(station, dialogs);
    if (dialogs.failed)
        return 1;

    tessaly::KitCatalogue kits;
    if (!kits.open(station.kitDatabasePath) || !kits.refresh()) {
        QTextStream(stderr) << "demo-kits: " << kits.errorText() << '\n';
        return 1;
    }
    if (kits.count() > 0)
        return 0;
    // The demo's kits are made as the station makes them: each under the audit trail, so the
    // station's "Audit" finds every kit in it.
    station.ops.operatorName = QStringLiteral("demo");
    tessaly::AuditTrail trail(&station.ops);
    if (!trail.open(tessaly::databasePath(station.programFolder, tessaly::kAuditDatabaseFile))) {
        QTextStream(stderr) << "demo-kits: " << trail.errorText() << '\n';
        return 1;
    }
    kits.setTrail(&trail);

    struct Sample { const char *name; int method; int nuclide; float cistota, necistota; };
    // Nuclide positions follow the demo NUKLIDY.DAT: 0 Tc-99m, 1 I-131.
    const Sample samples[] = {
        {"MAA (Tc-99m)", 6, 0, 90, 0},  // lower part bound: ~95 % with the demo source
        {"Pertechnetát - kontrola", 2, 0, 0, 5},
        {"MDP (Tc-99m)", 3, 0, 90, 5},
        {"Sestamibi (Tc-99m)", 7, 0, 90, 0},
        {"Exametazim (Tc-99m)", 10, 0, 80, 0},
        {"Jodid sodný (I-131)", 8, 1, 95, 0},
    };
    for (const Sample &s : samples) {
        tessaly::KitRecord kit;
        kit.id = kits.nextId();
        kit.nazevKitu = QString::fromUtf8(s.name);
        kit.metoda = s.method;
        kit.nuklid = std::uint8_t(s.nuclide);
        kit.cistota = s.cistota;
        kit.necistota = s.necistota;
        if (!kits.insert(kit)) {
            QTextStream(stderr) << "demo-kits: " << kits.errorText() << '\n';
            return 1;
        }
    }
    return 0;
}
