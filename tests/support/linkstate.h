#pragma once
// The link state as the tests set it up: an acquisition state to start from (as an earlier
// acquisition would have left it), an MCA taken as connected without the start-up's exchanges,
// and the address and serial number earlier replies would have left.

#include "core/station.h"
#include "spectrum/acquisition.h"

namespace tessaly {

struct LinkStateTestAccess {
    static void setAcquisitionState(LinkState &link, AcquisitionState state)
    {
        link.acquisitionState_ = state;
    }
    static void setConnected(LinkState &link, bool connected) { link.mcaConnected_ = connected; }
    static void setAddress(LinkState &link, const QString &address) { link.mcaAddress_ = address; }
    // The serial number a hardware reply would have left.
    static void setSerial(LinkState &link, const QString &serial) { link.mcaSerial_ = serial; }
};

}  // namespace tessaly
