#!/bin/sh
# Installs every Debian package the build, the programs and the tests need.
# Idempotent; run as root on Debian 12.
set -e
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends \
  cmake ninja-build g++ pkg-config \
  qt6-base-dev qt6-base-private-dev libgl-dev \
  libleptonica-dev libtiff-dev libjpeg62-turbo-dev libpng-dev libsqlite3-dev \
  libsane-dev libzip-dev libssl-dev \
  libsane1 fonts-wqy-microhei qt6-translations-l10n \
  googletest libgtest-dev libgmock-dev sane-utils libxlsxwriter-dev qpdf poppler-utils \
  xvfb xauth x11-utils libtiff-tools img2pdf \
  libbenchmark-dev >/dev/null
