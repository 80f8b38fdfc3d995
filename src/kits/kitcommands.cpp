/*
 * Turns the kit panel's typed fields into a KitRecord and carries out the catalogue changes behind
 * "Ulož" and "Vymaž". kitFromFields fills blank fields, cuts the name to its limit and parses the
 * numbers. KitCommands::save and remove first check the trimmed reason, then call the catalogue.
 * Each reports through a KitChangeOutcome: done on success; a titled message with no icon when a
 * needed reason is missing; or an error icon with the catalogue's own error text when the
 * catalogue refuses.
 */
#include "kitcommands.h"

#include <algorithm>

#include "core/numbers.h"
#include "core/operatorwindows.h"
#include "store/kitcatalogue.h"

namespace tessaly {

namespace {

QString tr8(const char *s)
{
    return QString::fromUtf8(s);
}

}  // namespace

KitRecord kitFromFields(int id, const std::array<QString, kKitFieldCount> &texts, int method,
                        int nuclide)
{
    // A blank name (field 0) becomes "NONAME" and every other blank field becomes "0", so
    // parseDecimal always gets some number text.
    auto text = [&](int i) {
        const QString &t = texts[std::size_t(i)];
        return t.isEmpty() ? (i == 0 ? QStringLiteral("NONAME") : QStringLiteral("0")) : t;
    };
    KitRecord k;
    k.id = id;
    k.nazevKitu = text(0).left(kKitNameLimit);
    // The text of field 1 is never read here. The method is the list position passed in, and a
    // position of -1 (no selection) is stored as 0.
    k.metoda = std::max(method, 0);
    k.cistota = parseDecimal(text(2));
    k.necistota = parseDecimal(text(3));
    k.par1 = parseDecimal(text(4));
    k.par2 = parseDecimal(text(5));
    // Keeps the list position within a byte: -1 becomes 0 and 300 becomes 255.
    k.nuklid = std::uint8_t(std::clamp(nuclide, 0, 255));
    return k;
}

KitChangeOutcome KitCommands::save(const KitRecord &kit, bool adding, const QString &reason)
{
    KitChangeOutcome out;
    const QString why = reason.trimmed();
    // Only a change needs a reason. An addition is stored with an empty one.
    if (!adding && why.isEmpty()) {
        out.title = tr8("Změna záznamu KITU");
        out.text = reasonMissingText();
        return out;
    }
    if (!(adding ? kits_.insert(kit) : kits_.update(kit.id, kit, why))) {
        out.icon = MessageIcon::Error;
        out.text = tr8("Kit nebyl uložen do katalogu; zadané hodnoty zůstávají v polích.\n")
                   + kits_.errorText();
        return out;
    }
    out.done = true;
    return out;
}

KitChangeOutcome KitCommands::remove(int id, const QString &reason)
{
    KitChangeOutcome out;
    const QString why = reason.trimmed();
    if (why.isEmpty()) {
        out.title = tr8("Zrušení záznamu KITU z databáze");
        out.text = reasonMissingText();
        return out;
    }
    if (!kits_.remove(id, why)) {
        out.icon = MessageIcon::Error;
        out.text = tr8("Kit nebyl vymazán z katalogu.\n") + kits_.errorText();
        return out;
    }
    out.done = true;
    return out;
}

}  // namespace tessaly
