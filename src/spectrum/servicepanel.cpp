/*
 * Builds and runs the MCA service panel: five ServiceField editors, six service buttons registered
 * in the shared ButtonArray, the time and count labels, and the service spectrum plot with its
 * scale and axis switches and its nuclide list. Each ServiceField forwards keys, focus and double
 * clicks to the panel, which tracks the current field in serviceField_ and edit mode in editing_.
 * endEdit validates and saves the settings, and for the HV field it sends "VN". The control
 * measurement, the spectrum save, Info HW and the calibration all refuse to start while running_
 * is set. The measurement and the calibration lock and unlock buttons by index through their
 * hooks.
 */
#include "servicepanel.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "ui/buttonarray.h"
#include "core/dialogs.h"
#include "core/keyboardlayout.h"
#include "core/numbers.h"
#include "instrument/mcainfowindow.h"
#include "instrument/mcalink.h"
#include "instrument/settingsfile.h"
#include "calibration.h"
#include "peakwindow.h"
#include "spectrumfile.h"

namespace tessaly {

namespace {

// Buttons of the main window that a control measurement locks: exit, keyboard, service, help,
// kit, the service buttons, operator and results.
constexpr std::initializer_list<int> kMeasureLocked = {0,  1,  2,  10, 11, 12, 13,
                                                       14, 15, 16, 17, 18, 19};
// The side toolbar, locked while the calibration runs.
constexpr std::initializer_list<int> kSideToolbar = {0, 2, 10, 11, 18, 19};
// Service buttons that start an action of their own, locked while the calibration runs.
constexpr std::initializer_list<int> kServiceActions = {12, 13, 14, 16, 17};

const QColor kPanelGreen(0, 128, 0);
const QColor kEditedField(255, 255, 192);

}  // namespace

// --- ServiceField ------------------------------------------------------------------------------

ServiceField::ServiceField(ServicePanel &panel, int index, QWidget *parent)
    : QLineEdit(parent), panel_(panel), index_(index)
{
    // Object names run from Text1s_1 to Text1s_5, matching the field numbers.
    setObjectName(QStringLiteral("Text1s_%1").arg(index));
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void ServiceField::keyPressEvent(QKeyEvent *event)
{
    // The event is accepted whatever the code, so QLineEdit never inserts text by itself. A
    // negative code means the key is swallowed, and every edit passes through
    // ServicePanel::serviceKey.
    const int code = hardwareKeyCode(event->key(), event->text());
    if (code >= 0)
        panel_.serviceKey(code);
    event->accept();
}

void ServiceField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // The base handler runs first, then the panel records this field so that later keys go to it.
    panel_.fieldFocused(index_);
}

void ServiceField::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The base handler is skipped, so QLineEdit's word selection on double click never happens.
    // The panel decides whether editing starts or ends.
    event->accept();
    panel_.fieldDoubleClicked(index_);
}

void ServiceField::inputMethodEvent(QInputMethodEvent *event)
{
    // Ignoring input method events also keeps composed text out of the field.
    event->ignore();  // no direct typing
}

// --- ServicePanel ------------------------------------------------------------------------------

ServicePanel::ServicePanel(Station &station, McaLink &link, ButtonArray &buttons, QWidget *parent)
    : QWidget(parent), station_(station), link_(link), buttons_(buttons), acquisition_(station, link)
{
    setObjectName(QStringLiteral("Graf_P"));
    setAccessibleName(QStringLiteral("Servis MCA"));
    // The layout creates fields_ before fillFields and paintFields use them, so this order is
    // required.
    buildLayout();
    fillFields();
    paintFields(0);
}

ServicePanel::~ServicePanel()
{
    // The info window is parented to the top-level window rather than to the panel, so it is
    // deleted here so that it does not outlive the panel.
    delete info_.data();
}

void ServicePanel::buildLayout()
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kPanelGreen);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    // 10455 / 15 is exactly 697 pixels wide.
    resize(10455 / 15, kNormalHeight);

    QFont big = font();
    big.setPointSizeF(11);
    QFont bold = big;
    bold.setBold(true);

    // The five fields, top left: they stay visible above the on-screen keyboard.
    for (int i = 1; i <= kServiceFields; ++i) {
        // Rows are 40 px apart: field 1 sits at y 8 and field 5 at y 168.
        const int y = 8 + (i - 1) * 40;
        auto *name = new QLabel(serviceFieldName(i), this);
        name->setFont(big);
        name->setGeometry(8, y, 190, 34);
        auto *f = new ServiceField(*this, i, this);
        f->setFont(bold);
        f->setGeometry(200, y, 100, 34);
        f->setAccessibleName(serviceFieldName(i) + u' ' + serviceFieldUnit(i));
        auto *unit = new QLabel(serviceFieldUnit(i), this);
        unit->setFont(big);
        unit->setGeometry(306, y, 64, 34);
        name->setBuddy(f);
        fields_[std::size_t(i - 1)] = f;
    }

    // Service buttons, top right: Start Stop Spektrum / Kalibrace Info HW Opak.měř.
    struct Own {
        int index;
        const char *caption;
        const char *tip;
        int col, row;
    } own[6] = {{StartButton, "Start", "Start kontrolního měření", 0, 0},
                {StopButton, "Stop", "", 1, 0},
                {SpectrumButton, "Spektrum", "Přečtení spektra z MCA a uložení do souboru", 2, 0},
                {CalibrationButton, "Kalibrace", "Automatická kalibrace pomocí zářiče", 0, 1},
                {InfoButton, "Info HW", "Informace o nastavení MCA", 1, 1},
                {RepeatButton, "Opak.měř.", "", 2, 1}};
    for (int k = 0; k < 6; ++k) {
        auto *b = new QPushButton(QString::fromUtf8(own[k].caption), this);
        b->setFont(bold);
        // x = 380 + col * 104 and y = 8 + row * 50; for example, Kalibrace (col 0, row 1) lands at
        // (380, 58).
        b->setGeometry(380 + own[k].col * 104, 8 + own[k].row * 50, 100, 44);
        const QString tip = QString::fromUtf8(own[k].tip);
        if (!tip.isEmpty()) {
            b->setToolTip(tip);
            b->setAccessibleDescription(tip);
        }
        // Registering each button under its index lets setButtonsEnabled and the lock lists reach
        // it by number.
        buttons_.add(own[k].index, b);
        own_[std::size_t(k)] = b;
    }
    // Stop stays disabled until a measurement or a calibration enables it.
    buttons_.button(StopButton)->setEnabled(false);

    timeLabel_ = new QLabel(QStringLiteral("Čas[s] = 0/0"), this);
    timeLabel_->setObjectName(QStringLiteral("Label_cas"));
    timeLabel_->setFont(bold);
    timeLabel_->setGeometry(380, 116, 310, 28);
    countLabel_ = new QLabel(QStringLiteral("N [Imp] = 0/0"), this);
    countLabel_->setObjectName(QStringLiteral("Label_imp"));
    countLabel_->setFont(bold);
    countLabel_->setGeometry(380, 148, 310, 28);

    // Port status line: a diagnostic line kept hidden in the layout.
    portStatus_ = new QLabel(link_.statusText(), this);
    portStatus_->setObjectName(QStringLiteral("Label_port"));
    portStatus_->setGeometry(380, 180, 310, 20);
    portStatus_->hide();
    // The hidden label still follows every change of the link's status text.
    connect(&link_, &McaLink::statusTextChanged, portStatus_, &QLabel::setText);

    // The plot below, with its switches and the nuclide list at its right.
    plot_ = new SpectrumPlot(station_, PlotKind::Service, this);
    plot_->setGeometry(4, 222, 596, 270);

    // The captions reflect the station's plot state at construction time, and the toggles below
    // flip that state between 0 and 1.
    check1_ = new QPushButton(station_.plot.logScale ? QStringLiteral("LOG") : QStringLiteral("LIN"), this);
    check1_->setObjectName(QStringLiteral("Check1"));
    check1_->setToolTip(QStringLiteral("Lineární nebo logaritmická stupnice"));
    check1_->setAccessibleDescription(check1_->toolTip());
    check1_->setFont(bold);
    check1_->setGeometry(606, 228, 84, 40);
    check2_ = new QPushButton(station_.plot.energyAxis ? QStringLiteral("Eng") : QStringLiteral("Kan"), this);
    check2_->setObjectName(QStringLiteral("Check2"));
    check2_->setToolTip(QStringLiteral("Osa v kanálech nebo v keV"));
    check2_->setAccessibleDescription(check2_->toolTip());
    check2_->setFont(bold);
    check2_->setGeometry(606, 274, 84, 40);

    auto *nuclideLabel = new QLabel(QStringLiteral("Nuklid :"), this);
    nuclideLabel->setFont(big);
    nuclideLabel->setGeometry(606, 324, 84, 24);
    combo2_ = new QComboBox(this);
    combo2_->setObjectName(QStringLiteral("Combo2"));
    combo2_->setAccessibleName(QStringLiteral("Nuklid :"));
    combo2_->setFont(big);
    combo2_->setGeometry(606, 350, 84, 36);
    nuclideLabel->setBuddy(combo2_);

    connect(check1_, &QPushButton::clicked, this, [this] {
        // The scale flag is written into the station's plot state, and the redraw then picks it
        // up; the axis toggle works the same way.
        station_.plot.logScale = station_.plot.logScale ? 0 : 1;
        check1_->setText(station_.plot.logScale ? QStringLiteral("LOG") : QStringLiteral("LIN"));
        redrawPlot();
    });
    connect(check2_, &QPushButton::clicked, this, [this] {
        station_.plot.energyAxis = station_.plot.energyAxis ? 0 : 1;
        check2_->setText(station_.plot.energyAxis ? QStringLiteral("Eng") : QStringLiteral("Kan"));
        redrawPlot();
    });
    connect(combo2_, &QComboBox::currentIndexChanged, this, [this] { redrawPlot(); });
    reloadNuclides();
}

Dialogs &ServicePanel::dialogs()
{
    return link_.dialogs();
}

void ServicePanel::setKeyboardHooks(std::function<void()> show, std::function<void()> hide)
{
    showKeyboard_ = std::move(show);
    hideKeyboard_ = std::move(hide);
}

void ServicePanel::reloadNuclides()
{
    // Blocking signals stops clear and addItem from triggering a redraw each; a single redraw
    // follows at the end. With no nuclides the current index is -1, and that is passed to the plot
    // as it is.
    const QSignalBlocker block(combo2_);
    combo2_->clear();
    for (const Nuclide &n : station_.nuclides)
        combo2_->addItem(n.name);
    if (combo2_->count() > 0)
        combo2_->setCurrentIndex(0);
    redrawPlot();
}

void ServicePanel::redrawPlot()
{
    plot_->setServiceNuclide(combo2_->currentIndex());
    plot_->redraw();
}

void ServicePanel::showTimeAndCounts()
{
    timeLabel_->setText(serviceTimeLine(station_.spectra));
    countLabel_->setText(serviceCountLine(station_.spectra));
}

QString ServicePanel::timeLine() const
{
    return timeLabel_->text();
}

QString ServicePanel::countLine() const
{
    return countLabel_->text();
}

void ServicePanel::setButtonsEnabled(std::initializer_list<int> indexes, bool enabled)
{
    // Indexes with no registered button are skipped.
    for (int i : indexes)
        if (QAbstractButton *b = buttons_.button(i))
            b->setEnabled(enabled);
}

// --- Opening and the fields --------------------------------------------------------------------

void ServicePanel::open()
{
    // Opening starts from cleared spectra and an empty plot, and reloads the field texts from the
    // settings.
    clearForAcquisition(station_.spectra);
    redrawPlot();
    fillFields();
    // A width below 1 (zero or negative) is replaced by 50 each time the panel opens.
    if (station_.settings.fwhm < 1)
        station_.settings.fwhm = 50;
    leaveEditMode();
    move(16, 72);
    show();
    raise();
    // When connected, buttons 12 to 17 are enabled, but Start and Stop are set only when the MCA
    // is idle, so a running acquisition keeps its Stop. Without an MCA the listed buttons are
    // disabled and only the repeat button is enabled.
    if (station_.link.mcaConnected()) {
        setButtonsEnabled({12, 13, 14, 15, 16, 17}, true);
        if (station_.link.acquisitionState() == AcquisitionState::Idle) {
            setButtonsEnabled({StartButton}, true);
            setButtonsEnabled({StopButton}, false);
        }
    } else {
        setButtonsEnabled({12, 14, 15, 16, 17}, false);
        setButtonsEnabled({RepeatButton}, true);
    }
}

void ServicePanel::fillFields()
{
    const ServiceFieldTexts t = serviceFieldTexts(station_.settings);
    for (int i = 0; i < kServiceFields; ++i)
        fields_[std::size_t(i)]->setText(t[std::size_t(i)]);
}

void ServicePanel::paintFields(int highlighted)
{
    for (int i = 1; i <= kServiceFields; ++i) {
        ServiceField *f = fields_[std::size_t(i - 1)];
        QPalette p = f->palette();
        // highlighted 0 paints every field white; 1 to 5 paints that one field pale yellow.
        p.setColor(QPalette::Base, i == highlighted ? kEditedField : QColor(Qt::white));
        p.setColor(QPalette::Text, Qt::black);
        f->setPalette(p);
    }
}

void ServicePanel::fieldFocused(int index)
{
    serviceField_ = index;
    emit fieldEntered();
    // end(false) puts the cursor at the end with no selection, so appended digits land after the
    // existing text.
    field(index)->end(false);
}

void ServicePanel::fieldDoubleClicked(int index)
{
    // The first double click enters edit mode: the panel grows, the keyboard shows, and the
    // clicked field is highlighted and focused. A double click while already editing ends the edit
    // without reporting a failed HV setting.
    if (!editing_) {
        resize(width(), kEditingHeight);
        if (showKeyboard_)
            showKeyboard_();
        paintFields(index);
        editing_ = true;
        field(index)->setFocus();
        return;
    }
    endEdit(index, false);
}

void ServicePanel::serviceKey(int code)
{
    // Keys do nothing until some field has had focus.
    if (serviceField_ < 1 || serviceField_ > kServiceFields)
        return;
    ServiceField *f = field(serviceField_);
    // A copy of the text is edited, and it is written back only when the key changed it.
    QString text = f->text();
    switch (serviceFieldKey(text, code)) {
    case FieldKey::Changed:
        f->setText(text);
        break;
    case FieldKey::Enter:
        endEdit(serviceField_, true);
        break;
    case FieldKey::Escape:
        cancelEdit();
        break;
    case FieldKey::Ignored:
        break;
    }
    // After every key, even Enter or Esc, the cursor returns to the end and focus stays on the
    // field.
    f->end(false);
    f->setFocus();
}

void ServicePanel::leaveEditMode()
{
    resize(width(), kNormalHeight);
    paintFields(0);
    editing_ = false;
    if (hideKeyboard_)
        hideKeyboard_();
}

void ServicePanel::endEdit(int fieldIndex, bool reportVoltageFailure)
{
    ServiceFieldTexts texts;
    // All five texts are collected because applyServiceFields takes them together, so ending the
    // edit of one field commits every field.
    for (int i = 0; i < kServiceFields; ++i)
        texts[std::size_t(i)] = fields_[std::size_t(i)]->text();
    QString error;
    if (!applyServiceFields(texts, station_.settings, &error)) {
        // Nothing is taken: the operator corrects the value or leaves with Esc.
        dialogs().messageBox(MessageIcon::Error, error);
        // Returning here keeps edit mode and the keyboard open.
        return;
    }
    leaveEditMode();
    // Settings are saved after leaving edit mode. A save failure is reported, but the settings
    // already applied in memory stay.
    if (!saveInstrumentSettings(station_, &error))
        dialogs().messageBox(MessageIcon::Error, settingsNotSavedMessage(error));
    // Only field 1 (HV) sends "VN". On success a warning shows the voltage that was set. A failure
    // is reported only when reportVoltageFailure is set, which is true for Enter and false for a
    // double click.
    if (fieldIndex != 1)
        return;
    if (link_.sendMcaCommand(QStringLiteral("VN")))
        dialogs().messageBox(MessageIcon::Warning,
                             QStringLiteral("POZOR, VN nastaveno U = ")
                                 + formatGeneral(station_.settings.highVoltage)
                                 + QStringLiteral(" [V]"));
    else if (reportVoltageFailure)
        dialogs().messageBox(MessageIcon::Error, QStringLiteral("POZOR, VN nenastaveno !"));
}

void ServicePanel::cancelEdit()
{
    leaveEditMode();
    // Edit mode is left first, then the texts are reloaded from the settings, which discards any
    // typing that was not applied.
    fillFields();
}

// --- Control measurement and Stop --------------------------------------------------------------

void ServicePanel::showReading(const SpectrumReading &reading)
{
    // The service panel counts the window of the nuclide chosen in its list; the purity test's
    // nuclide is not touched.
    showWindowCount(station_.spectra,
                    acquisition_.windowCount(reading, combo2_->currentIndex(), kServiceReferenceKeV));
    // The window count is stored in station_.spectra before the plot and the labels are refreshed
    // from it.
    redrawPlot();
    showTimeAndCounts();
}

void ServicePanel::setMeasureLock(bool locked)
{
    // Locking disables the main window's list and enables Stop; unlocking does the reverse.
    setButtonsEnabled(kMeasureLocked, !locked);
    setButtonsEnabled({StopButton}, locked);
}

void ServicePanel::startControlMeasurement()
{
    if (running_)
        return;
    running_ = true;
    Acquisition::Hooks hooks;
    hooks.started = [this] { setMeasureLock(true); };
    hooks.counting = [this](const SpectrumReading &r) { showReading(r); };
    hooks.pollingEnded = [this] { setMeasureLock(false); };
    // measure returns the final reading and calls the hooks along the way; running_ refuses a
    // second start until it returns.
    const SpectrumReading r = acquisition_.measure(station_.settings.measureTime, hooks);
    switch (r.status) {
    case SpectrumReading::Status::StartFailed:
        // A failed start clears running_ and returns without emitting actionFinished.
        running_ = false;
        return;
    case SpectrumReading::Status::StartRefused:
        // An error, or a measurement already running: Stop is the one action left, as the
        // refusal message asks.
        break;
    case SpectrumReading::Status::LinkLost:
        // The line gone (adapter unplugged): the link has said so once. An MCA gone silent on
        // a line still there: its spectrum never came.
        if (link_.port().isOpen())
            dialogs().messageBox(MessageIcon::Error, spectrumReadError());
        break;
    case SpectrumReading::Status::FinalReadFailed:
        dialogs().messageBox(MessageIcon::Error, spectrumReadError());
        break;
    case SpectrumReading::Status::Completed:
        showReading(r);
        break;
    case SpectrumReading::Status::Stopped:
        break;
    }
    // Every other outcome clears the flag and emits actionFinished.
    running_ = false;
    emit actionFinished();
}

void ServicePanel::stopMeasurement()
{
    // A measurement loop still running then reads its final spectrum.
    if (acquisition_.stopCounting())
        setMeasureLock(false);
}

// --- Spectrum to file --------------------------------------------------------------------------

void ServicePanel::saveSpectrum()
{
    if (running_)
        return;
    // busy is a local object held until the read, the file write and the messages are done.
    BusyToken busy(station_.link);
    const std::optional<SpectrumReading> reading = acquisition_.readSpectrum();
    if (!reading) {
        dialogs().messageBox(MessageIcon::Error, spectrumReadError());
        return;
    }
    // The reading is shown and its window counted before the file is written from
    // station_.spectra.
    showReading(*reading);
    const SpectrumFileResult r =
        writeSpectrumFile(station_.programFolder, QDateTime::currentDateTime(), station_.spectra);
    // Success shows the file's stamp under the SPEKTRA folder; failure shows the full native path
    // and the error text.
    if (r.ok) {
        dialogs().showMessage(QStringLiteral("Uložení spektra"),
                              QStringLiteral(" \nSpektrum bylo uloženo do souboru\n...\\SPEKTRA\\SP_")
                                  + r.stamp + QStringLiteral(".CSV"),
                              true);
    } else {
        dialogs().messageBox(MessageIcon::Error,
                             QStringLiteral("Spektrum nebylo uloženo do souboru\n")
                                 + QDir::toNativeSeparators(r.path) + QStringLiteral("\n\n")
                                 + r.error,
                             QStringLiteral("Uložení spektra"));
    }
}

// --- Info HW -----------------------------------------------------------------------------------

void ServicePanel::appendInfo(bool withFinalLineEnd)
{
    // Each entry appended to the info window is the link's exchange log for the command just sent.
    QString entry = exchangeLogEntry(station_.link);
    if (withFinalLineEnd)
        entry += QStringLiteral("\r\n");
    info_->appendLog(entry);
}

void ServicePanel::infoHw()
{
    if (running_)
        return;
    BusyToken busy(station_.link);
    // If "GA" fails, no window opens. The window is created once, parented to the top-level
    // window, and reused afterwards.
    if (!link_.sendMcaCommand(QStringLiteral("GA")))
        return;
    if (!info_)
        info_ = new McaInfoWindow(station_, link_, window());
    info_->open();
    appendInfo(true);
    // info_ is checked again before each later append. The last entry ("GN;HW") gets no trailing
    // CRLF.
    if (link_.sendMcaCommand(QStringLiteral("GS")) && info_)
        appendInfo(true);
    if (link_.sendMcaCommand(QStringLiteral("GN;HW")) && info_)
        appendInfo(false);
}

// --- Automatic calibration ---------------------------------------------------------------------

void ServicePanel::calibrate()
{
    if (running_)
        return;
    const int answer = dialogs().askQuestion(
        QStringLiteral("kalibrace MCA"),
        QStringLiteral("\n\nVlož kontrolní zářič Cs-137 na detektor\na poté zmáčkni START."),
        QStringLiteral("START"), QStringLiteral("Zpět"));
    // Only answer 1 starts the calibration; any other answer leaves everything untouched.
    if (answer != 1)
        return;

    running_ = true;
    // The side toolbar is locked for the whole run, while the service actions and Stop are
    // switched by the started hook.
    setButtonsEnabled(kSideToolbar, false);
    Calibration::Hooks hooks;
    hooks.started = [this] {
        // While it runs only Stop acts on the panel; the other service actions wait.
        setButtonsEnabled(kServiceActions, false);
        setButtonsEnabled({StopButton}, true);
    };
    hooks.spectrumCleared = [this] { redrawPlot(); };
    hooks.spectrumRead = [this](const SpectrumReading &r) { showReading(r); };
    Calibration calibration(station_, link_, acquisition_, dialogs());
    // Only the Finished outcome re-enables the service actions and disables Stop. Other outcomes
    // leave them as the run left them, but the side toolbar is always re-enabled.
    if (calibration.run(hooks).outcome == Calibration::Outcome::Finished) {
        setButtonsEnabled(kServiceActions, true);
        setButtonsEnabled({StopButton}, false);
    }
    setButtonsEnabled(kSideToolbar, true);
    running_ = false;
    emit actionFinished();
}

}  // namespace tessaly
