// A check of the card and the sound path: sixteen tones of one sine effect,
// panned from hard left to hard right, paced by the vertical retrace.
#pragma once

void CardTestMain();
