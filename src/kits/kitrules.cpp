/*
 * Rules of the kit editor that need no widget. limitLayout gives the limit fields and prompts a
 * method number turns on, and applyKitKey changes the entry texts for one key and moves the
 * receiving field. kitListCells gives the texts a kit shows in the list, and copyCells gives the
 * tab-separated text copied from list rows. A method digit typed in field 1 comes back in
 * layoutMethod, which the caller passes to limitLayout; the other functions stand alone.
 */
#include "kitrules.h"

#include "core/numbers.h"

namespace tessaly {

// Slots 0 to 3 stand for fields 2 to 5 (Cistota, Necistota, Par_1, Par_2). Each method turns on
// only the slots it names: method 12 shows slots 0 to 2 and leaves Par_2 hidden with an empty
// prompt.
LimitLayout limitLayout(int method)
{
    LimitLayout l;
    auto set = [&l](int i, const char *prompt) {
        l[std::size_t(i)].shown = true;
        l[std::size_t(i)].prompt = QString::fromUtf8(prompt);
    };
    switch (method) {
    case 1:
    case 4: set(0, "Zadejte radiochem. čistotu :"); break;
    case 2: set(1, "Zadejte radiochem. nečistotu :"); break;
    case 3:
    case 5:
        set(0, "Zadejte radiochem. čistotu :");
        set(1, "Technecistan :");
        break;
    case 6:
    case 8:
    case 9: set(0, "Zadejte radiochem.čistotu :"); break;
    case 7: set(0, "Zadejte účinnost značení :"); break;
    case 10:
        set(0, "RCP :");
        set(1, "Redukované hydrolyzované technecium :");
        set(2, "Volný technicistan :");
        set(3, "Ostatní hydrofilní nečistoty :");
        break;
    case 11: set(0, "RCP :"); break;
    case 12:
        set(0, "RCP :");
        set(1, "Hydrofilní nečistoty :");
        set(2, "Lipofilní nečistoty :");
        break;
    case 13:
        set(0, "RCP :");
        set(1, "Hydrofilní nečistoty :");
        set(2, "Redukované hydrolyzované technecium :");
        break;
    default: break;
    }
    return l;
}

KitKeyResult applyKitKey(std::array<QString, kKitFieldCount> &texts, int &field, int key,
                         const QString &caption, const QString &typed)
{
    KitKeyResult r;
    if (field < 0 || field >= kKitFieldCount)
        field = 0;
    const bool digit = key >= '0' && key <= '9';
    const bool numeric = field >= 1 && field <= 3;
    // The limits take the decimal comma of a Czech keypad as well as the point; both read as
    // the decimal point when the kit is stored. The method number takes neither.
    const bool comma = key == 44 && field >= 2;
    // A refused key returns accepted false and leaves texts and field unchanged. Letters and Space
    // are refused in fields 1 to 3, but Tab and Enter still pass, so the operator can always leave
    // those fields.
    if (numeric && !(digit || comma || key == 46 || key == 8 || key == 9 || key == 13))
        return r;
    r.accepted = true;
    QString &text = texts[std::size_t(field)];

    // Field 1 is replaced, never appended to. Typing 7 leaves "7" and asks for layout 7; Back
    // empties the field and asks for layout 0, which hides every limit field.
    if (field == 1 && (digit || key == 46 || key == 8)) {
        // The method number: one character; its digit lays the limit fields out.
        r.layoutMethod = digit ? key - '0' : 0;
        text = key == 8 ? QString() : QString(QChar(key));
        return r;
    }

    switch (key) {
    case 8:
        text.chop(1);
        break;
    case 9:
    case 13:
        // From fields 0 to 3, Tab, Enter and Esc never reach fields 4 and 5. Esc from field 0
        // wraps to 3.
        field = field >= 3 ? 0 : field + 1;
        break;
    case 27:
        field = field == 0 ? 3 : field - 1;
        break;
    case 32:
        text += u' ';
        break;
    default:
        // Numeric fields take the key's own character, so no caption reaches them. Other fields
        // take hardware text first and the caption otherwise.
        if (numeric)
            text += QChar(key);
        else if (!typed.isEmpty())
            text += typed;
        else
            text += caption;
        break;
    }
    // Text beyond the name's limit is cut off (the method field is replaced above, never
    // appended to).
    texts[0] = texts[0].left(kKitNameLimit);
    return r;
}

QString methodLabel(const MethodTable &methods, int method)
{
    if (method >= 1 && method <= 13 && !methods[std::size_t(method)].isEmpty())
        return methods[std::size_t(method)];
    return QStringLiteral("?");
}

QStringList kitListCells(const KitRecord &kit, const MethodTable &methods,
                         const NuclideList &nuclides)
{
    QStringList c;
    c << QString::number(kit.id) << kit.nazevKitu;
    c << (kit.metoda >= 0 && kit.metoda <= 13 ? methods[std::size_t(kit.metoda)]
                                              : QStringLiteral("?"));
    c << (kit.nuklid < nuclides.size() ? nuclides[kit.nuklid].name : QStringLiteral("?"));
    for (float v : {kit.cistota, kit.necistota, kit.par1, kit.par2})
        c << formatGeneral(v);
    return c;
}

// Rows below 0 or past the end are skipped. A cell a row lacks still adds its tab, so every row
// has the same number of tabs. Example: row 0, columns 2 to 3 copies columns 0 to 3 as four cells,
// each followed by a tab, then CR LF.
QString copyCells(const QVector<QStringList> &rows, int fromRow, int toRow, int fromColumn,
                  int toColumn)
{
    if (fromColumn == 2)
        fromColumn = 0;
    QString out;
    for (int r = fromRow; r <= toRow && r < rows.size(); ++r) {
        if (r < 0)
            continue;
        for (int c = fromColumn; c <= toColumn; ++c) {
            if (c >= 0 && c < rows[r].size())
                out += rows[r][c];
            out += u'\t';
        }
        out += QStringLiteral("\r\n");
    }
    return out;
}

}  // namespace tessaly
