#include "modwriter.h"
