/*
 * Defines the program-wide scanner kind, starting at ScannerKindPingBan until settings load.
 */
#include "scanning/scanner_kind.h"

namespace kavo {

int ScannerKind = ScannerKindPingBan;

}  // namespace kavo
