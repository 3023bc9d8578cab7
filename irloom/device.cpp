// The home device, written after all panels so its firstPanel is known.
#include "ccf.h"

#include <cstring>

void device_init(t_ccfdevice* device) { std::memset(device, 0, sizeof *device); }

void device_write_home(t_ccf* ccf, t_ccfheader* header, t_ccfdevice* device) {
    be32_set(&header->firstHome, ccf_tell(ccf));
    ccf_write(ccf, device, sizeof *device);
}
