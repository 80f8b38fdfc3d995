#pragma once
// The text that mca-sim --help prints.

inline const char *const kHelpText = R"(mca-sim - a simulated 1024-channel MCA with a NaI detector, for the Tessaly station

USAGE
  mca-sim [options] FOLDER
  mca-sim --nuclides
  mca-sim --write-nuklidy FILE

It opens a pseudo-terminal and links it as FOLDER/COM1, so the station started with
--data-dir FOLDER and port 1 talks to it as to a real MCA. It runs until it is stopped
(Ctrl+C or SIGTERM), then removes the link.

THE LINE
  --link NAME         name of the link in FOLDER (default COM1)
  --address NN        the MCA's device address, two characters (default 01). GA is
                      answered "!GA" + address; frames for other addresses get no reply.
  --serial SER        the serial number the hardware-settings reply (GN;HW) gives as
                      SER=SER (default SIM-0001); --serial "" gives none, as an MCA without one
  --baud B            send the replies at B baud, 10 bits a character, to show true transfer
                      times (a full spectrum is about 6 KB: half a second at 115200).
                      Without it, replies go out at once.
  --fill-counts N     every channel of every spectrum reply reports N (a whole 32-bit count);
                      -2147483648 gives the widest reply the station can get (about 12.3 kB)
  --log FILE          write a line for every frame received, with a timestamp (RX), and for
                      replies (TX), acquisitions (EVT), the port (LINK) and control commands
                      (CTL). "-" writes to standard output.

THE DETECTOR
  --peak-channel N    channel of the Cs-137 photopeak (661.6 keV) at start (default 512).
                      The energy scale is 661.59 keV / N per channel; a calibration (CSZ) moves
                      it. Peaks are Gaussian, 7 % FWHM at 662 keV (wider as 1/sqrt(E) at lower
                      energies), with a Compton continuum and a backscatter peak.
  --natural CPS       natural background over the whole spectrum (default 4 counts/s; 0: none)
  --dead-time US      dead time per pulse (default 6 us): live time = real time / (1 + rate x dead time)
  --cal-rate CPS      the Cs-137 check source that a calibration counts (default 1500 counts/s in
                      its window)
  --seed N            seed of the random counts, for repeatable runs (default: from the clock)

THE SOURCE (what stands in front of the detector)
  --script TEXT       one entry per acquisition, separated by ";". Each start (CST) takes the
                      next entry; the last one repeats (see --loop). An entry is
                        [label[*count]:] nuclide=rate[,nuclide=rate...]
                      e.g.  --script "bg:Tc-99m=2;s1:Tc-99m=900;s2:Tc-99m=100"
                      "bg*3:" repeats an entry three times; an entry with no nuclide counts the
                      natural background alone.
  --script-file F     the same, read from a file (entries on lines; "#" starts a comment)
  --loop              start the script again after its last entry
  Without a script the demo script runs, in a loop:
                        bg*3:Tc-99m=1.5; s1:Tc-99m=1900; s2:Tc-99m=95
                      (three background repetitions, as the station offers by default)

  WHAT A RATE MEANS: the counts per second of live time that the station finds for that
  nuclide inside the nuclide's usual window (the windows of mca-sim --nuclides), counted as
  the station's measuring panel counts (660 keV at a peak centre equal to the simulator's
  Cs-137 channel). The natural background comes on top and the station's background
  measurement removes it. So with "bg:;s1:Tc-99m=900;s2:Tc-99m=100" a strip test finds
  900 and 100 counts/s and a purity of 900/(900+100) = 90 %, within counting statistics.
  --nuclides lists the nuclides with their lines and windows; --write-nuklidy FILE writes a
  NUKLIDY.DAT with the same windows.

TIME
  --speed F           acquisitions and calibrations run F times faster than real time: a 10 s
                      acquisition ends after 1 s at F=10. The reported real and live times are
                      those of the simulated acquisition (10 s).

FAULTS
  --fault NAME[:P][*N]  switch a fault on from the start (may be repeated). P is a parameter,
                      N makes the fault go away by itself after N uses.
    silence           no replies at all
    garbage           a line of random characters instead of each reply
    noise             a few random characters in front of each correct reply
    pieces[:MS]       each reply in three pieces, MS ms apart (default 200)
    late-cr[:MS]      each reply, then its CR MS ms later (default 4000)
    wrong-address     replies carry another address (GA still answered correctly)
    busy              a start (CST, CSZ) is refused with "CST;busy"
    error             a start is refused with "CST;E05"
    cal-flag-1        the calibration ends with flag 1 (no peak found)
    cal-flag-2        the calibration ends with flag 2 (gain out of the allowed limits)
    vanish[:N]        after N more replies the line vanishes as an unplugged USB adapter does:
                      the pty is closed and the link removed (N=0: at the next frame)

CONTROL WHILE RUNNING
  --control PATH      a named pipe for commands (default FOLDER/<link>.ctl, e.g. FOLDER/COM1.ctl)
  Write one command a line, e.g.   echo "fault silence" > FOLDER/COM1.ctl
    fault SPEC...     switch faults on (SPEC as for --fault)
    once SPEC         switch a fault on for its next use only (SPEC*1)
    clear [NAME...]   switch the named faults off, or all of them
    vanish            the line vanishes now (pty closed, link removed)
    appear            the line comes back (a new pty, linked again)
    next              skip the next script entry
    script TEXT       replace the script; the next start takes its first entry
    peak-channel N    move the Cs-137 peak to channel N (a gain drift)
    speed F           change the speed factor
    status            write the state to the log
  A command may start with "@ID " (any word): the log then gets "CTL ID ok: ..." or
  "CTL ID error: ..." once it has been applied, so a program can wait for it.

THE COMMANDS IT ANSWERS
  GA, CRES;0, GS (0100 counting, 0200 calibrating, 0001 high voltage on), CST;0;t (t seconds,
  0 until CSP), CSP;0, GXT;0 and GXT;2,-1 (!01GXT;1024;state;sum;preset;real s;live ms; then
  1024 counts each followed by "|"), GN;HW, SN;HV=..;MI=..;ZES=..;LLD=..;ULD=..;RINV=..;DEMO=..;
  R50R=.. (kept and reported by GN;HW; LLD/ULD cut the spectrum, ULD only when above LLD; the
  others do not change the spectrum, so a station's settings file need not match the
  simulator), CSZ;t;centre;left;right;fwhm (calibrates t seconds on a Cs-137 check source,
  looking for the peak between channels left and right), GSZ (status;flag;peak;gain change
  in %). Anything else is answered "!01<keyword>;E01".
)";
