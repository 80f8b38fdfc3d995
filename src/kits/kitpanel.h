#pragma once
// The kit panel (form Hlavni): the kit list (Grid) to choose the kit to measure, and the detail
// view that adds, changes and deletes kits in the catalogue. Its buttons 3 to 7 belong to the main
// window's button array; the main window's dispatcher passes the rights gate (which asks the kit
// editor's mode) and then calls handleButton() (or the on... action directly). The modes, what each
// button does and says, and the kit-number exchange are the KitEditor's (kits/kiteditor.h); the
// panel shows them.

#include <QWidget>
#include <array>

#include "core/station.h"
#include "kits/kiteditor.h"
#include "kits/kitrules.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace tessaly {

class ButtonArray;
class Dialogs;
class KitCatalogue;
class OperatorWindows;
class Platform;

// What the measuring panel shows for the kit that "Start" hands over.
struct MeasuringKit {
    KitRecord kit;
    QString kitLabel;      // kit name + " "
    QString methodLabel;   // method name, "?" outside 1 to 13
    QString nuclideLabel;  // nuclide name + " "
    bool open = false;     // the method is above 0: the measuring panel replaces the kit panel
};

struct KitChangeOutcome;

class KitPanel : public QWidget {
    Q_OBJECT
public:
    using Mode = KitEditorMode;

    KitPanel(Station &station, KitCatalogue &kits, Dialogs &dialogs, Platform &platform,
           OperatorWindows &operatorWindows, ButtonArray &buttons, QWidget *parent = nullptr);

    // Re-reads the catalogue and fills the kit list: one row a kit in ID order, at least nine.
    void fillKitList();
    // The method list (14 names) and the nuclide list from the station.
    void fillMethodList();
    void fillNuclideList();
    // Start-up state: "Nový" enabled, "Ulož" disabled, "Změň" and "Vymaž" enabled when the
    // catalogue has kits, fields empty, the first field receiving the keys.
    void prepareEditor();
    // Gives the list the focus, which chooses its current kit.
    void focusKitTable();

    // Runs the action of button 3 to 7 (after the rights gate). False for other indexes.
    bool handleButton(int index);
    void onStart();   // 3 in the list view
    void onNew();     // 3 "Nový" in the detail view; "Zpět" while adding or editing
    void onBack();    // 3 "Zpět"
    void onSave();    // 4
    void onChange();  // 5
    void onDelete();  // 6
    void onSelect();  // 7 "Vyber" / "Výběr"

    // The field input routine: `field` receives the key and may move (Tab, Enter, Esc).
    // `typed`, when given, is text typed on a hardware keyboard.
    void kitFieldInput(int &field, int key, const QString &typed = {});
    // A key of the on-screen keyboard for the field that receives the keys (inputField).
    void keyboardKey(int key);
    // The field (0-based) that receives the keys of the on-screen keyboard; it moves with Tab,
    // Enter, Esc and a touch on a field, and goes back to the first field when the operator
    // changes or a field of the service panel is touched.
    int inputField() const { return inputField_; }
    void setInputField(int field) { inputField_ = field; }
    // The kit chosen in the list (or being edited); id 0 when none.
    const KitRecord &currentKit() const { return currentKit_; }
    // Paints the field that receives the keys yellow and the others white (every tick).
    void paintInputField();

    // The kit list: click (choose the kit), double click (mark and exchange).
    void chooseCurrentRow();
    void markAndExchange();

    const KitEditor &editor() const { return editor_; }
    Mode mode() const { return editor_.mode(); }
    int pendingKitId() const { return editor_.pendingKitId(); }
    QTableWidget *grid() const { return grid_; }
    QLineEdit *field(int i) const { return fields_[std::size_t(i)]; }
    QLabel *prompt(int i) const { return prompts_[std::size_t(i)]; }
    QComboBox *methodList() const { return combo3_; }
    QComboBox *nuclideList() const { return combo1_; }
    QPushButton *button(int index) const;
    // Texts of column 1 of every list row (the "?" rows included), for the results selection.
    QStringList listedKitNames() const;

signals:
    // "Nový" / "Změň": hide the measuring and service panels, show the keyboard, lock the
    // toolbar.
    void editStarted();
    // "Ulož", "Zpět", back to the list: hide the keyboard, unlock the toolbar.
    void editEnded();
    // A kit was chosen in the list (the measuring panel's value labels follow it).
    void kitChosen(const tessaly::KitRecord &kit);
    // "Start": put the kit on the measuring panel (and show it when `open`).
    void startRequested(const tessaly::MeasuringKit &kit);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showListView();
    void showDetailView(bool fill);
    void layOutLimits(int method);
    void setLimitsHidden();
    void fillFieldsFromKit(const KitRecord &kit);
    void setEditButtons();
    void showCaptions();
    void setListsLocked(bool locked);
    void highlightRow();
    void paintMarks(int redRow);
    void copySelection();
    void methodNotIdentified();
    int currentRow() const;
    int rowOfId(int id) const;
    std::array<QString, kKitFieldCount> fieldTexts() const;
    // Tells the operator what a kit change came to (kits/kitcommands.h).
    void tell(const KitChangeOutcome &outcome);
    void setFieldTexts(const std::array<QString, kKitFieldCount> &texts);

    Station &station_;
    KitRecord currentKit_;
    int inputField_ = 0;
    KitCatalogue &kits_;
    Dialogs &dialogs_;
    Platform &platform_;
    OperatorWindows &operatorWindows_;
    ButtonArray &buttons_;

    QTableWidget *grid_ = nullptr;
    std::array<QLineEdit *, kKitFieldCount> fields_{};
    std::array<QLabel *, kKitFieldCount> prompts_{};
    std::array<QLabel *, kKitFieldCount> units_{};
    QLabel *nuclidePrompt_ = nullptr;
    QComboBox *combo3_ = nullptr;
    QComboBox *combo1_ = nullptr;
    std::array<QPushButton *, 8> buttonsByIndex_{};

    KitEditor editor_;
    int markedRow_ = -1;
    bool filling_ = false;
};

}  // namespace tessaly
