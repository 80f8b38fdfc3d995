#pragma once
// The changes an operator makes to the kit catalogue, without a window: store a new kit, store
// a changed kit with its reason, delete a kit with its reason. Each returns what the kit panel
// is to say; the panel only collects the fields, asks for the reason and shows the answer.

#include <QString>
#include <array>

#include "core/dialogs.h"
#include "core/station.h"
#include "kits/kitrules.h"

namespace tessaly {

class KitCatalogue;

// The kit as its fields are typed: an empty name is "NONAME", an empty number 0, the name kept
// to its 50 characters, numbers read with "," or "." (the method and nuclide are the lists'
// positions).
KitRecord kitFromFields(int id, const std::array<QString, kKitFieldCount> &texts, int method,
                        int nuclide);

// What a kit change came to and what the operator is told (nothing when it was done).
struct KitChangeOutcome {
    bool done = false;
    MessageIcon icon = MessageIcon::None;  // None: a message window with `title`
    QString title;
    QString text;
};

class KitCommands {
public:
    explicit KitCommands(KitCatalogue &kits) : kits_(kits) {}

    // Stores `kit`: a new kit (`adding`), or the stored kit of its number changed for `reason`
    // (a change without a reason changes nothing). On failure nothing typed is lost: the
    // panel keeps its fields.
    KitChangeOutcome save(const KitRecord &kit, bool adding, const QString &reason);
    // Deletes kit `id` for `reason` (without a reason nothing is deleted).
    KitChangeOutcome remove(int id, const QString &reason);

private:
    KitCatalogue &kits_;
};

}  // namespace tessaly
