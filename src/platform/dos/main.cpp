// RETRACE.COM: the demo on the DOS provision.
#include "demo/driver.h"
#include "platform/dos/dos.h"

void dos::Program() { DemoMain(); }
