#!/bin/sh
# Reads the highlighted and shaded-form test pages back by OCR after black and
# white (both methods, Otsu, Sauvola), scoring each against the typed text.
# Installs tesseract with its Simplified Chinese data when missing. Not part
# of the test run: OCR is slow and its figures are for reading.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
if ! command -v tesseract >/dev/null || ! tesseract --list-langs 2>/dev/null | grep -qx chi_sim; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends tesseract-ocr tesseract-ocr-chi-sim >/dev/null
fi
sh scripts/build.sh
QT_QPA_PLATFORM=offscreen build/bench/ocr_pages
