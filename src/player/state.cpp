#include "player/state.h"

PlayerState player;
