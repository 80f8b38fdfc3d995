#pragma once
// The whole check of the audit trail ("Audit" in the results list): the chain row by row on a
// thread of its own, then every result and kit held against its image in the trail, under a
// progress window "Kontrola auditního záznamu" (rows done of all, "Zrušit"). The station's
// window keeps repainting and its timers keep running meanwhile; the rows are read a part at a
// time, so a trail of millions of rows is checked in flat memory.

#include <QString>

#include "store/audittrail.h"
#include "store/recordcheck.h"

class QWidget;

namespace tessaly {

struct AuditCheck {
    TrailCheck chain;
    RecordCheck records;
    bool cancelled = false;  // the operator stopped it
};

struct AuditCheckFiles {
    QString trail;    // audit.db (or the server location)
    QString kits;     // kit.db
    QString results;  // Results.db
};

// Runs the check under its progress window over `parent` and returns when it is done (the
// event loop runs meanwhile; touches reach only "Zrušit").
AuditCheck runAuditCheck(const AuditCheckFiles &files, QWidget *parent = nullptr);

// The object name of the progress window (tests find it by it).
inline const char *const kAuditProgressName = "KontrolaAuditu";

}  // namespace tessaly
