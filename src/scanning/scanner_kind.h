#pragma once
// The kind of scanner of the current run, program-wide: every scan button sets
// it before its run and the page handler reads it; the scan-screen settings
// give it its first value.
namespace kavo {

inline constexpr int ScannerKindPingBan = 0;  // flatbed scanner or document camera
inline constexpr int ScannerKindGaoSu = 1;    // high-speed sheet-fed scanner

extern int ScannerKind;

}  // namespace kavo
