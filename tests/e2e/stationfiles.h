#pragma once
// The files of a valid program folder for whole-program runs: MCA.CFG for port 1 at 115200
// baud, OPAK.CFG, a NUKLIDY.DAT of two nuclides, an operator file with one operator and a
// manual (a folder lacking any of them gets the sample at the start, and a message saying so).

#include <QByteArray>

namespace tessaly::test {

inline const QByteArray kMcaCfg =
    "[RS-232]\r\n1\r\n115200,n,8,1\r\n[Pik kalibrace]\r\n400\r\n380\r\n420\r\n[Cas mereni]\r\n10\r\n"
    "[Cas mereni vzorku]\r\n20\r\n[Cas mereni pozadi]\r\n10\r\n[FWHM]\r\n50\r\n[VN]\r\n650\r\n"
    "[Zesileni]\r\n500\r\n[MIN proud]\r\n10\r\n[LLD prah]\r\n20\r\n[ULD prah]\r\n1000\r\n";
inline const QByteArray kOpakCfg = "[Cas mereni]\r\n 60 \r\n[Cas cekani]\r\n 0 \r\n 5 \r\n 0 \r\n"
                                 "[Nuklid]\r\n 0 \r\n[STOP cetnost]\r\n 0 \r\n";
inline const QByteArray kNuklidyDat = "1\r\nTc-99m\r\n126\r\n154\r\n2\r\nI-131\r\n330,5\r\n400\r\n";
inline const QByteArray kUzivatelTxt = "Uzivatele\r\nNovak\r\n1111\r\n";
inline const QByteArray kManualHtml = "<html><body><h1>Tessaly</h1></body></html>\n";

}  // namespace tessaly::test
