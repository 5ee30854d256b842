// bridge/host_services.h
// The services the control asks of its host's desktop (control/doviv3_host_services.h), held
// once for the process; hosts reach them as DOVIV3::HostServices(), tests put recorders in
// their place.
#pragma once

#include "control/doviv3_host_services.h"

using host_services = DOVIV3HostServices;

// The services in use; by default QMessageBox and QDesktopServices.
host_services &control_host_services();
