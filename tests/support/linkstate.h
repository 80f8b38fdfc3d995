#pragma once
// The link state as the tests set it up: the quiet time of the link watch (spectrum/acquisition.h)
// and an acquisition state to start from (as an earlier acquisition would have left it).

#include "core/station.h"
#include "spectrum/acquisition.h"

namespace tessaly {

struct LinkStateTestAccess {
    static void setAcquisitionState(LinkState &link, AcquisitionState state)
    {
        link.acquisitionState = state;
    }
};

}  // namespace tessaly
