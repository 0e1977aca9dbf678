// sidefiles.h - the libraries the service needs next to its program, refreshed
// at start. Every failure is ignored: a missing library shows later, when used.
#pragma once

// The SIP component: written from the embedded copy when missing, without a
// readable version, or older than 1.0.0.55. The voice box library and its
// companion: copied from the "driver" subfolder unless both are present; each
// replaces the program folder's copy whole, and one that driver/ lacks is kept.
void RefreshSideFiles();
