// uzivatel.txt: the operator file, read from a file as the start-up reads it (UTF-8, else
// Windows-1250; a heading line, then pairs of a name line and a rights line).
//
// Rules checked beyond "no crash":
//  - an accepted file gives 1 to 10 operators, each with a rights text of exactly four
//    characters, and the file has exactly one heading and two lines an operator;
//  - a refused file leaves the operator list as it was and names why;
//  - the list written back (heading, names, rights) reads again to the same list;
//  - the rights gate answers for every button and every operator, and refuses a right exactly
//    where the rights text holds "0".
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "core/textfile.h"
#include "fuzzsupport.h"
#include "kits/kiteditor.h"
#include "operators/operators.h"

using namespace tessaly;
using namespace tessaly::fuzz;

namespace {

bool sameList(const QVector<Operator> &a, const QVector<Operator> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype k = 0; k < a.size(); ++k)
        if (a[k].name != b[k].name || a[k].rights != b[k].rights)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = scratchFile(QStringLiteral("uzivatel.txt"));
    static const QString pathBack = scratchFile(QStringLiteral("uzivatel-back.txt"));
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    writeBytes(path, bytes);

    const QVector<Operator> earlier = {{QStringLiteral("Dřívější"), QStringLiteral("1010")}};
    OperatorState ops;
    ops.operators = earlier;
    QString error;
    const bool ok = readOperatorList(path, ops, &error);
    if (!ok) {
        FUZZ_CHECK(!error.isEmpty());
        FUZZ_CHECK(sameList(ops.operators, earlier));
        return 0;
    }
    const qsizetype n = ops.operators.size();
    FUZZ_CHECK(n >= 1 && n <= kMaxOperators);
    FUZZ_CHECK(splitLines(decodeStationText(bytes)).size() == 1 + 2 * n);

    QStringList lines{QStringLiteral("Uzivatele")};
    for (const Operator &op : ops.operators) {
        FUZZ_CHECK(op.rights.size() == 4);
        lines << op.name << op.rights;
    }
    writeBytes(pathBack, (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    OperatorState back;
    FUZZ_CHECK(readOperatorList(pathBack, back, nullptr));
    FUZZ_CHECK(sameList(back.operators, ops.operators));

    // The gate, for each operator logged in, with the kit editor in each of its modes.
    KitEditor list, browsing, adding, editing;
    browsing.showDetail();
    adding.showDetail();
    adding.beginAdding(1);
    editing.showDetail();
    editing.beginEditing(1);
    for (int who = 1; who <= n; ++who) {
        ops.currentOperator = who;
        const QString &rights = ops.operators[who - 1].rights;
        for (int position = 1; position <= 4; ++position)
            FUZZ_CHECK(holdsRight(ops, position) == (rights[position - 1] != u'0'));
        for (int button = 0; button <= 23; ++button) {
            for (const KitEditor *editor : {&list, &browsing, &adding, &editing}) {
                const int asked = editor->rightPosition(button);
                const int position = rightPosition(button, asked);
                FUZZ_CHECK(isAllowed(ops, button, asked) ==
                           (button == kOperatorButton || position == 0 ||
                            rights[position - 1] != u'0'));
            }
        }
    }
    ops.currentOperator = 0;
    for (int button = 0; button <= 23; ++button)
        FUZZ_CHECK(isAllowed(ops, button, browsing.rightPosition(button)) == (button == kOperatorButton));
    return 0;
}
