#pragma once
// The station's shared state. One Station object is created at start-up (or by a test) and
// handed by reference to every part that needs it; nothing here is a hidden global.

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVector>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace tessaly {

class Dialogs;
class Platform;
class OperatorWindows;
class Trail;

// Instrument settings kept in MCA.CFG.
struct InstrumentSettings {
    std::int16_t portNumber = 0;   // 1 = COM1; 0 or less: no port configured
    QString portSettings;          // "115200,n,8,1"
    std::int16_t peakCentre = 0;   // channel of the Cs-137 peak
    std::int16_t peakLeft = 0;
    std::int16_t peakRight = 0;
    std::int32_t measureTime = 10; // the service panel's measuring time (control measurement, calibration), s
    std::int32_t sampleTime = 0;
    std::int32_t backgroundTime = 10;
    std::int16_t fwhm = 0;
    float highVoltage = 0;         // V
    float gain = 0;                // thousandths
    float minCurrent = 0;          // nA
    std::int16_t lld = 0;
    std::int16_t uld = 0;
};

constexpr int kChannels = 1024;

// Counts of channels 1 to 1024 (index 0 unused, kept zero).
using Spectrum = std::array<std::int32_t, kChannels + 1>;

// What the panels show of the last spectrum read. The acquisition keeps its own buffers and
// returns its reading; these are only the copies that the windows draw and print.
struct SpectrumState {
    // Drawn by the plot of whichever panel is open (measuring or service), so shared.
    Spectrum displaySpectrum{};
    // The time and count lines of the measuring and service panels, and the spectrum file.
    double realTime = 0;         // s, of the last spectrum read
    double liveTime = 0;         // s, of the last spectrum read
    std::int64_t headerCounts = 0;
    std::int64_t windowCounts = 0;  // the count line's window count of the last reading shown
    // The purity test's nuclide (0-based NuclideList index): set where a kit is chosen (the
    // measuring panel) or a repeated series names its nuclide; a plot never changes it.
    int windowNuclide = 0;
};

// The plots' scale and axis: chosen on the service panel and drawn by both plots.
struct PlotState {
    int logScale = 0;        // 0 linear, 1 natural log
    int energyAxis = 0;      // 0 channels, 1 keV
};

struct Station;
class LinkState;
class McaLink;
class Acquisition;
class BusyToken;
struct McaStartup;
inline void holdLinkQuiet(LinkState &link);
inline void releaseLinkQuiet(LinkState &link);

// Where the MCA's acquisition stands, as the station knows it.
enum class AcquisitionState {
    Idle = 0,           // idle or finished
    Counting = 1,       // started and not yet seen finished
    StopRequested = 2,  // the station asked it to stop (or gave up on it)
};

// The link's state as everyone reads it. Only the MCA link (instrument/mcalink.h) and the
// acquisition (spectrum/acquisition.h) change it; everybody else has the getters.
class LinkState {
public:
    // `linkBusy`: set while an operation talks to the MCA, so that the link watch keeps quiet.
    // It is held by busy tokens (spectrum/acquisition.h: BusyToken, one for each operation,
    // always given back) and by the station's quiet times (the start-up, the exit dialog),
    // which holdLinkQuiet / releaseLinkQuiet set and clear.
    bool linkBusy() const { return quiet_ || busyTokens_ > 0; }
    int busyTokens() const { return busyTokens_; }
    AcquisitionState acquisitionState() const { return acquisitionState_; }
    // The MCA answered the address query at start-up.
    bool mcaConnected() const { return mcaConnected_; }

    // Written by the link after every exchange; read by the logs of the information window and
    // the service panel, by the calibration and by the reports.
    QString mcaAddress() const { return mcaAddress_; }  // from the last "GA"; "00" after a failed one
    QString lastCommandFrame() const { return lastCommandFrame_; }  // "#" to CR included
    QString replyBuffer() const { return replyBuffer_; }  // the last reply ("ERR..." when it failed)
    QString expectedReply() const { return expectedReply_; }  // text the reply had to contain
    QString exchangeLabel() const { return exchangeLabel_; }  // Czech name of the last named exchange
    QString statusBits() const { return statusBits_; }  // status word as bits, most significant first
    QString calibrationStatus() const { return calibrationStatus_; }
    QString calibrationFlag() const { return calibrationFlag_; }
    QString calibrationPeak() const { return calibrationPeak_; }
    QString gainChange() const { return gainChange_; }
    // Serial number from the last hardware reply ("GN;HW": asked at the end of the start-up and
    // by the information window); empty if none was given.
    QString mcaSerial() const { return mcaSerial_; }

private:
    friend class McaLink;
    friend class Acquisition;
    friend class BusyToken;
    friend McaStartup openMcaPort(Station &, McaLink &, const std::function<void()> &);
    friend void startMcaBringUp(Station &, McaLink &, std::function<void(bool)>);
    friend inline void holdLinkQuiet(LinkState &link);
    friend inline void releaseLinkQuiet(LinkState &link);
    friend struct LinkStateTestAccess;  // tests that start from a given state

    bool quiet_ = true;  // quiet during start-up
    int busyTokens_ = 0;
    AcquisitionState acquisitionState_ = AcquisitionState::Idle;
    bool mcaConnected_ = false;
    QString mcaAddress_ = QStringLiteral("00");
    QString lastCommandFrame_;
    QString replyBuffer_;
    QString expectedReply_;
    QString exchangeLabel_;
    QString statusBits_;
    QString calibrationStatus_ = QStringLiteral("?");
    QString calibrationFlag_ = QStringLiteral("?");
    QString calibrationPeak_ = QStringLiteral("?");
    QString gainChange_;
    QString mcaSerial_;
};

struct Nuclide {
    std::int16_t number = 0;
    QString name;
    float windowLowKeV = 0;
    float windowHighKeV = 0;
};
constexpr int kMaxNuclides = 100;
using NuclideList = QVector<Nuclide>;

constexpr int kMethodSlots = 16;
using MethodTable = std::array<QString, kMethodSlots>;

// Background-corrected count rates of one measurement pass.
struct PartRates {
    float Spod_1 = 0, Horn_1 = 0, Spod_2 = 0, Horn_2 = 0, Spod_3 = 0, Horn_3 = 0;
};

// Row of table Kit.
struct KitRecord {
    std::int32_t id = 0;
    QString nazevKitu;
    std::int32_t metoda = 0;
    std::uint8_t nuklid = 0;
    float cistota = 0;
    float necistota = 0;
    float par1 = 0;
    float par2 = 0;
};

// Row of table Result. Columns added by a schema upgrade may be NULL in older rows.
struct ResultRecord {
    std::int32_t id = 0;
    QDateTime datumMereni;
    QString uzivatelM;
    QString nazevKitu;
    std::int32_t metoda = 0;
    QString nuklid;
    float spod1 = 0, spod2 = 0, horn1 = 0, horn2 = 0;
    float cistota = 0, necistota = 0;
    float pozadi = 0;
    std::optional<float> par1, par2, spod3, horn3;
};

struct Operator {
    QString name;
    QString rights;  // four characters, "1" grants, "0" refuses
};
constexpr int kMaxOperators = 10;

struct OperatorState {
    QVector<Operator> operators;
    int currentOperator = 0;  // 1-based; 0 = nobody logged in
    QString operatorName = QStringLiteral("Neznamy");
    // With operator PINs (operators/operatorpins.h): wrong PINs in a row and the end of a
    // lock-out (ms of pinClockMs()), per operator name; kept across runs in uzivatel.pinstav.
    QHash<QString, int> pinFailures;
    QHash<QString, qint64> pinLockedUntil;
    bool pinStateRead = false;  // the counts and locks kept by earlier runs are merged in
};

struct Station {
    QString programFolder;  // every file the station reads or writes lives here
    QString path(const QString &name) const;

    InstrumentSettings settings;
    SpectrumState spectra;
    PlotState plot;
    LinkState link;
    NuclideList nuclides;
    MethodTable methodNames;
    OperatorState ops;

    std::optional<ResultRecord> currentResult;

    QString kitDatabasePath;
    QString resultsDatabasePath;

    // The on-screen keyboard's switches; the kit panel types with them (hardware keys too).
    bool keyboardCaps = true;
    bool keyboardCzech = false;  // the on-screen keyboard's Czech letter layer
    // A demonstration run (the "--demo" of the demo script on a developer's PC): the exit
    // ends only the program and never logs off or switches the PC off.
    bool demo = false;

    Dialogs *dialogs = nullptr;    // never null once start-up has run
    Platform *platform = nullptr;  // never null once start-up has run
    // The audit trail (core/trail.h); null where a part runs alone (a test), then nothing is
    // recorded.
    Trail *trail = nullptr;
    // The operator windows (choice, no rights, reason, PIN); null where a part runs alone.
    OperatorWindows *operatorWindows = nullptr;
};

// Fills the method-name table (14 names, two empty slots).
void fillMethodTable(MethodTable &table);

// Version line of the main window and splash: "Tessaly ver.1.5.1".
QString versionLine();

}  // namespace tessaly
