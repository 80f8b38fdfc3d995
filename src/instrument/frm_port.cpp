/*
 * Builds the RS-232 settings dialog and the helpers behind it: the lists of speeds, data bits,
 * parities and stop bits, the reading of a stored settings text such as "9600,n,8,1" into
 * positions in those lists, the writing of a choice back into that text, and the label of each
 * port entry. The dialog selects the current settings by list position; Ok stores the choice in
 * the station's settings, opens the port through the link, then saves the instrument settings, and
 * closes only when both succeed.
 */
#include "frm_port.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QAbstractItemView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/dialogs.h"
#include "ui/dialogwindow.h"
#include "mcalink.h"
#include "mcaprotocol.h"
#include "serialline.h"
#include "settingsfile.h"

namespace tessaly {

QStringList portSpeedEntries()
{
    QStringList offered;
    // A candidate speed is kept only where wireTimeMs says the widest spectrum reply fits within
    // kLongestSpectrumWireMs at that speed, with the other line settings at their defaults; a
    // stored speed missing from the kept list is then found at no position.
    for (const char *speed : {"110", "300", "600", "1200", "2400", "4800", "9600", "14400",
                              "19200", "28800", "38400", "56000", "57600", "115200", "128000",
                              "256000"}) {
        LineSettings line;
        line.baudRate = QByteArray(speed).toInt();
        if (wireTimeMs(kWidestSpectrumReplyBytes, line) <= kLongestSpectrumWireMs)
            offered << QString::fromLatin1(speed);
    }
    return offered;
}

QStringList portDataBitEntries()
{
    return {"4", "5", "6", "7", "8"};
}

QStringList portParityEntries()
{
    // Each entry's first letter, lowercased, is its form in the settings text; the five letters
    // all differ, so portSelectionFromSettings matches at most one entry.
    return {"Even", "Mark", "None", "Odd", "Space"};
}

QStringList portStopBitEntries()
{
    return {"1", "1.5", "2"};
}

PortSelection portSelectionFromSettings(const QString &text, int portNumber)
{
    PortSelection s;
    if (portNumber >= 1 && portNumber <= kPortEntries)
        s.port = portNumber - 1;
    const qsizetype L = text.size();
    // The text is read by position from its end, and d = 2 makes room for a "1.5" stop-bit field.
    // Example "9600,n,8,1": L = 10, speed is the first 4 characters, parity at 6, data bits at 8,
    // stop bits the last 1; "9600,n,8,1.5" (L = 12, d = 2) yields the same positions.
    const qsizetype d = text.contains(u'.') ? 2 : 0;
    // Character at a 1-based position, or nothing when the text is too short for it.
    const auto at = [&](qsizetype pos) -> QString {
        return pos >= 1 && pos <= L ? QString(text[pos - 1]) : QString();
    };
    // At least one character must lie before the fields; "115200,e,7,2" gives L - 6 = 6 and so
    // "115200". A speed not in the list gives -1.
    if (L - d - 6 > 0)
        s.speed = int(portSpeedEntries().indexOf(text.left(L - d - 6)));
    const QString parity = at(L - d - 4).toLower();
    if (!parity.isEmpty()) {
        const QStringList entries = portParityEntries();
        for (int i = 0; i < entries.size(); ++i)
            if (entries[i].left(1).toLower() == parity)
                s.parity = i;
    }
    const QString bits = at(L - d - 2);
    if (!bits.isEmpty())
        s.dataBits = int(portDataBitEntries().indexOf(bits));
    // indexOf gives -1 for a value that is not in its list; the combo then shows no selection and
    // applyChoice refuses.
    if (L >= d + 1)
        s.stopBits = int(portStopBitEntries().indexOf(text.right(d + 1)));
    return s;
}

QString portSettingsText(const QString &speed, const QString &parity, const QString &dataBits,
                         const QString &stopBits)
{
    // Inverse of portSelectionFromSettings: "9600", "None", "8", "1" give "9600,n,8,1".
    return speed + u',' + parity.left(1).toLower() + u',' + dataBits + u',' + stopBits;
}

QString portEntryText(const QString &programFolder, int portNumber, const QString &byIdFolder)
{
    const QString path = serialPortPath(programFolder, portNumber);
    QString entry = QStringLiteral("Com%1   (%2)").arg(portNumber).arg(path);
    const QString device = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty when the path does not exist, so a missing device is listed only
    // by number and path.
    if (device.isEmpty())
        return entry;
    const QFileInfoList links = QDir(byIdFolder).entryInfoList(QDir::System | QDir::Files
                                                               | QDir::NoDotAndDotDot, QDir::Name);
    // The first link by name in byIdFolder that resolves to the same device adds its file name
    // after the path.
    for (const QFileInfo &link : links) {
        if (link.canonicalFilePath() == device)
            return entry + QStringLiteral("   ") + link.fileName();
    }
    return entry;
}

PortDialog::PortDialog(Station &station, McaLink &link, QWidget *parent)
    : QDialog(parent), station_(station), link_(link)
{
    setObjectName(QStringLiteral("frm_port"));
    const QString title = QStringLiteral("Nastavení RS-232");
    setWindowTitle(title);
    setAccessibleName(title);
    prepareDialogWindow(this, false);
    setModal(true);

    auto *titleLabel = new TitleLabel(title, this);

    cboPort_ = new QComboBox(this);
    cboPort_->setObjectName(QStringLiteral("cboPort"));
    cboPort_->setToolTip(QStringLiteral("volba portu podle pořadí"));
    cboSpeed_ = new QComboBox(this);
    cboSpeed_->setObjectName(QStringLiteral("cboSpeed"));
    cboSpeed_->setToolTip(QStringLiteral("nastavení rychlosti přenosu  v [bit / s]"));
    cboDataBits_ = new QComboBox(this);
    cboDataBits_->setObjectName(QStringLiteral("cboDataBits"));
    cboDataBits_->setToolTip(QStringLiteral("nastaven9 počtu bitů, určených pro přenos dat"));
    cboParity_ = new QComboBox(this);
    cboParity_->setObjectName(QStringLiteral("cboParity"));
    cboParity_->setToolTip(QStringLiteral("nastaveni parity portu"));
    cboStopBits_ = new QComboBox(this);
    cboStopBits_->setObjectName(QStringLiteral("cboStopBits"));
    cboStopBits_->setToolTip(QStringLiteral("nastavení počtu STOP-bitů"));

    // Opening: fill the lists, then select the current settings by position.
    // A port's name may be long (/dev/serial/by-id/usb-FTDI_...): the list shows it shortened
    // in the middle, so the dialog keeps its width on the 800 x 600 screen, and the tooltip
    // holds it whole.
    cboPort_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cboPort_->setMinimumContentsLength(24);
    cboPort_->view()->setTextElideMode(Qt::ElideMiddle);
    // The shown text is cut in the middle to 40 widths of "x"; the whole entry goes into the
    // item's tooltip role, and the item data holds the port number n that applyChoice stores.
    const int shownWidth = cboPort_->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 40;
    for (int n = 1; n <= kPortEntries; ++n) {
        const QString entry = portEntryText(station_.programFolder, n);
        cboPort_->addItem(cboPort_->fontMetrics().elidedText(entry, Qt::ElideMiddle, shownWidth), n);
        cboPort_->setItemData(n - 1, entry, Qt::ToolTipRole);
    }
    const auto showWhole = [this](int index) {
        const QString whole = cboPort_->itemData(index, Qt::ToolTipRole).toString();
        cboPort_->setToolTip(whole.isEmpty()
                                 ? QStringLiteral("volba portu podle pořadí")
                                 : QStringLiteral("volba portu podle pořadí\n") + whole);
    };
    connect(cboPort_, &QComboBox::currentIndexChanged, this, showWhole);
    cboSpeed_->addItems(portSpeedEntries());
    cboDataBits_->addItems(portDataBitEntries());
    cboParity_->addItems(portParityEntries());
    cboStopBits_->addItems(portStopBitEntries());
    // The link's current port settings win over the stored ones; the port number always comes from
    // the station's settings.
    const QString current =
        link_.port().portSettings().isEmpty() ? station_.settings.portSettings
                                              : link_.port().portSettings();
    const PortSelection sel = portSelectionFromSettings(current, station_.settings.portNumber);
    cboSpeed_->setCurrentIndex(sel.speed);
    cboParity_->setCurrentIndex(sel.parity);
    cboDataBits_->setCurrentIndex(sel.dataBits);
    cboStopBits_->setCurrentIndex(sel.stopBits);
    cboPort_->setCurrentIndex(sel.port);
    // The first addItem already made index 0 current, so selecting 0 emits no change; this call
    // sets the tooltip in that case too.
    showWhole(cboPort_->currentIndex());

    auto *portLabel = new QLabel(QStringLiteral("Port:"), this);
    portLabel->setBuddy(cboPort_);
    cboPort_->setAccessibleName(QStringLiteral("Port:"));
    cboSpeed_->setAccessibleName(QStringLiteral("Rychlost"));
    cboDataBits_->setAccessibleName(QStringLiteral("Počet bitů"));
    cboParity_->setAccessibleName(QStringLiteral("Parita"));
    cboStopBits_->setAccessibleName(QStringLiteral("Stop bit"));

    auto *speedBox = new QGroupBox(QStringLiteral("Rychlost"), this);
    auto *speedLayout = new QVBoxLayout(speedBox);
    speedLayout->addWidget(cboSpeed_);

    auto *paramBox = new QGroupBox(QStringLiteral("Parametry"), this);
    auto *paramLayout = new QGridLayout(paramBox);
    paramLayout->addWidget(new QLabel(QStringLiteral("Počet bitů"), paramBox), 0, 0);
    paramLayout->addWidget(cboDataBits_, 0, 1);
    paramLayout->addWidget(new QLabel(QStringLiteral("Parita"), paramBox), 1, 0);
    paramLayout->addWidget(cboParity_, 1, 1);
    paramLayout->addWidget(new QLabel(QStringLiteral("Stop bit"), paramBox), 2, 0);
    paramLayout->addWidget(cboStopBits_, 2, 1);

    ok_ = new QPushButton(QStringLiteral("&Ok"), this);
    ok_->setObjectName(QStringLiteral("cmdOk"));
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("&Storno"), this);
    cancel_->setObjectName(QStringLiteral("cmdStorno"));
    for (QPushButton *b : {ok_, cancel_})
        b->setMinimumSize(100, 40);

    auto *portRow = new QHBoxLayout;
    portRow->addWidget(portLabel);
    portRow->addWidget(cboPort_, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(12, 8, 12, 12);
    body->addLayout(portRow);
    body->addWidget(speedBox);
    body->addWidget(paramBox);
    body->addLayout(buttons);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(titleLabel);
    outer->addLayout(body);
    resize(380, 330);

    // The lambda drops applyChoice's result; on failure the dialog simply stays open with its
    // message shown.
    connect(ok_, &QPushButton::clicked, this, [this] { applyChoice(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

bool PortDialog::applyChoice()
{
    Dialogs &dialogs = link_.dialogs();
    // A -1 index remains where the stored settings named a value not in a list.
    if (cboPort_->currentIndex() < 0 || cboSpeed_->currentIndex() < 0
        || cboParity_->currentIndex() < 0 || cboDataBits_->currentIndex() < 0
        || cboStopBits_->currentIndex() < 0) {
        dialogs.messageBox(MessageIcon::Error,
                           QStringLiteral("Vyberte port, rychlost, paritu, počet bitů i stop bity."));
        return false;
    }
    // The choice is held in the settings at once; a port that fails to open stays closed until a
    // later Ok succeeds.
    station_.settings.portNumber = std::int16_t(cboPort_->currentData().toInt());
    station_.settings.portSettings =
        portSettingsText(cboSpeed_->currentText(), cboParity_->currentText(),
                         cboDataBits_->currentText(), cboStopBits_->currentText());
    QString error;
    // The station's settings already hold the new choice when opening fails; it stays only in
    // memory, as saving comes after a successful open.
    if (!link_.openPort(station_.settings.portNumber, station_.settings.portSettings, &error)) {
        dialogs.messageBox(MessageIcon::Error, error);
        return false;
    }
    // When saving fails the port is already open with the new settings, only the file keeps the
    // old ones, and the dialog stays open for another try.
    if (!saveInstrumentSettings(station_, &error)) {
        dialogs.messageBox(MessageIcon::Error, settingsNotSavedMessage(error));
        return false;
    }
    accept();
    return true;
}

void PortDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape closes the dialog just as Storno does, leaving port and settings untouched; other
        // keys go to QDialog, where Enter presses the default Ok.
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace tessaly
