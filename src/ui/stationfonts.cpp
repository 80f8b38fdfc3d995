/*
 * Replaces the process's font-library configuration with a short built-in rule set, then makes the
 * station's family the application's font. useStationFontRules first checks the environment
 * variables and that the two font files exist. It then builds a new configuration from kRules and
 * makes it the current one. Two function-local statics hold the shared state: whether the rules
 * took effect, and the text that stationFontSetUp reports. useStationFont reads the first of
 * these, so it changes the font only after useStationFontRules has returned true.
 */
#include "stationfonts.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <fontconfig/fontconfig.h>

#ifndef TESSALY_FONT_FOLDER
// The folder where the regular and bold font files must be found; a build can name another one by
// defining the macro before this point.
#define TESSALY_FONT_FOLDER "/usr/share/fonts/truetype/dejavu"
#endif

namespace tessaly {

namespace {

// Every installed font (the system's folders, the local administrator's and the user's), the
// caches that fc-cache keeps for them, Debian's default rendering, no bitmap fonts, and the
// generic families named after the station's font.
constexpr char kRules[] = R"(<?xml version="1.0"?>
<fontconfig>
  <dir>/usr/share/fonts</dir>
  <dir>/usr/local/share/fonts</dir>
  <dir prefix="xdg">fonts</dir>
  <cachedir>/var/cache/fontconfig</cachedir>
  <cachedir prefix="xdg">fontconfig</cachedir>
  <match target="pattern">
    <edit name="antialias" mode="append"><bool>true</bool></edit>
    <edit name="hinting" mode="append"><bool>true</bool></edit>
    <edit name="hintstyle" mode="append"><const>hintslight</const></edit>
    <edit name="lcdfilter" mode="append"><const>lcddefault</const></edit>
  </match>
  <match target="font">
    <test name="family"><string>DejaVu Sans</string></test>
    <test compare="less" name="pixelsize"><double>7.5</double></test>
    <edit name="hinting"><bool>false</bool></edit>
  </match>
  <selectfont>
    <rejectfont><pattern><patelt name="scalable"><bool>false</bool></patelt></pattern></rejectfont>
  </selectfont>
  <alias binding="same"><family>Sans Serif</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias binding="same"><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias binding="same"><family>sans</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias binding="same"><family>serif</family><prefer><family>DejaVu Serif</family></prefer></alias>
  <alias binding="same"><family>monospace</family><prefer><family>DejaVu Sans Mono</family></prefer></alias>
</fontconfig>
)";

// Stays false until a configuration has been made current. Once it is true, later calls of
// useStationFontRules return true at once, without parsing the rules again.
bool &rulesInForce()
{
    static bool inForce = false;
    return inForce;
}

QString &outcome()
{
    // The text stationFontSetUp returns when useStationFontRules was never called.
    static QString text = QStringLiteral("the PC's font rules (the station's were not asked for)");
    return text;
}

}  // namespace

QString stationFontFamily()
{
    return QStringLiteral("DejaVu Sans");
}

bool useStationFontRules()
{
    // Every path that keeps the PC's set-up records why before it returns false, so the station's
    // log can show the reason.
    auto keep = [](const QString &why) {
        outcome() = QStringLiteral("the PC's font rules: ") + why;
        return false;
    };
    if (rulesInForce())
        return true;
    // Either variable, when set and non-empty, keeps the PC's rules. This check comes before any
    // call into the font library, so nothing has been changed yet.
    if (!qEnvironmentVariableIsEmpty("FONTCONFIG_FILE") || !qEnvironmentVariableIsEmpty("FONTCONFIG_PATH"))
        return keep(QStringLiteral("the PC's own font rules are named (FONTCONFIG_FILE or FONTCONFIG_PATH)"));
    const QString folder = QStringLiteral(TESSALY_FONT_FOLDER);
    // Both the regular and the bold face must be files in the folder. For example, a missing
    // DejaVuSans-Bold.ttf gives "DejaVu Sans is not installed in
    // /usr/share/fonts/truetype/dejavu", and no configuration is created.
    for (const char *file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"})
        if (!QFileInfo(folder + u'/' + QLatin1String(file)).isFile())
            return keep(QStringLiteral("%1 is not installed in %2").arg(stationFontFamily(), folder));
    FcConfig *config = FcConfigCreate();
    if (!config)
        return keep(QStringLiteral("the font library could not make a set of rules"));
    // Parsing, building and setting current run in order and stop at the first failure; on any
    // failure the new configuration is destroyed and the one already in force stays current.
    if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8 *>(kRules), FcTrue)
        || !FcConfigBuildFonts(config) || !FcConfigSetCurrent(config)) {
        FcConfigDestroy(config);
        return keep(QStringLiteral("the font library refused the station's font rules"));
    }
    // The set stays the current one for the rest of the program (reachable from the library).
    rulesInForce() = true;
    outcome() = QStringLiteral("%1, the station's font rules").arg(stationFontFamily());
    return true;
}

QString stationFontSetUp()
{
    return outcome();
}

void useStationFont()
{
    if (!rulesInForce())
        return;
    // Starts from the application's current font, so only the family changes and the size and
    // other attributes stay.
    QFont f = QApplication::font();
    f.setFamily(stationFontFamily());
    QApplication::setFont(f);
}

}  // namespace tessaly
