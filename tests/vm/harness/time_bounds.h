// Bounds of the waits in the VM for what the program, the kernel, udev or X do: the tests' hang bounds (far above
// what an idle machine takes), scaled by the build's time factor, which run-vm passes into the VM.
#pragma once

#include "../../support/time_bounds.h"

namespace vandrel::vmtest {

using test::scaled;

}  // namespace vandrel::vmtest
